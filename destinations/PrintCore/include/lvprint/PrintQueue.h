// Whether the print queue a job goes to can take it, asked just before the job is drawn: the
// print dialog lists the queues when it opens, and one may be deleted or stopped meanwhile.
#pragma once

class QPrinter;

namespace lv::print {

enum class QueueState
{
    File,     // the job is written to a file (the dialog's "print to file")
    Ready,    // the queue is there and printing
    Stopped,  // the queue takes the job but keeps it until the printer is started again
    Missing,  // no such queue (any more): a job given to it is lost
};

/// The state of the queue `printer` names, asked of the print server now.
QueueState queueStateOf(const QPrinter& printer);

/// Before a job is drawn: a queue that is gone is said so ("nothing was printed", the files
/// stay) and answers false, so that the caller offers the print dialog again instead of
/// printing into nothing; any other state answers true.
bool queueTakesJob(const QPrinter& printer);

/// Once a job is handed over: a stopped queue is said so (the job waits in it).
void tellWhenQueueIsStopped(const QPrinter& printer);

}  // namespace lv::print
