// Between the console reads and the interrupt handler, on Windows.
//
// The handler runs on a thread of its own and cannot stop the main
// thread's read of console input by itself: it cancels the read, which
// it may do only while the main thread is inside one (a cancel would cut
// any other read or write short too, the copy-back's among them).
#pragma once

// The main thread is about to wait for console input; false, and no
// wait, when an interrupt has already been requested.
bool begin_console_wait();

// The wait is over; from here on no interrupt cancels anything.
void end_console_wait();

// Waits up to the time for an interrupt; true when one has been requested.
bool interrupt_arrives_within(unsigned milliseconds);
