// MailRelay: the launcher of its destination bundle.
#include "lvlauncher/LauncherMain.h"

int main(int argc, char** argv)
{
    return lv::launcher::runLauncherMain(lv::launcher::kMailRelay, argc, argv);
}
