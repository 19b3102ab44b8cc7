// The print queue a job goes to, asked of the print server just before the job is drawn.
#include "lvprint/PrintQueue.h"

#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvprint/PrintAlerts.h"
#include "lvprint/STPPlistInfo.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace lv::print {

QueueState queueStateOf(const QPrinter& printer)
{
    if (printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty()) {
        return QueueState::File;
    }
    // a fresh look-up: the queues as the server has them now, not as the dialog found them
    const QPrinterInfo queue = QPrinterInfo::printerInfo(printer.printerName());
    if (queue.isNull()) {
        return QueueState::Missing;
    }
    // the server's "stopped" state, which the print support reports as an error state
    return queue.state() == QPrinter::Error || queue.state() == QPrinter::Aborted
               ? QueueState::Stopped
               : QueueState::Ready;
}

bool queueTakesJob(const QPrinter& printer)
{
    if (queueStateOf(printer) != QueueState::Missing) {
        return true;
    }
    lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                              "[print] no print queue " + printer.printerName().toStdString());
    (void)printAlert(
        lv::plat::fillFormat(localText("PRINTER_MISSING"), {printer.printerName().toStdString()}),
        {localText("OK")});
    return false;
}

void tellWhenQueueIsStopped(const QPrinter& printer)
{
    if (queueStateOf(printer) == QueueState::Stopped) {
        (void)printAlert(lv::plat::fillFormat(localText("PRINTER_STOPPED"),
                                              {printer.printerName().toStdString()}),
                         {localText("OK")});
    }
}

}  // namespace lv::print
