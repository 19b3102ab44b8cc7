// Stand-in for the K6200 page chain's A3 bookkeeping: until the chain keeps the first half of
// an A3 carrier sheet in the scan controller, a run never leaves a half behind, so there is
// nothing to drop. The page chain's own definition replaces this file.
#include "lvesc/LvDevCtlK6200.h"

void LvDevCtlK6200::DeleteLastScannedA3SheetImageForK6200() {}
