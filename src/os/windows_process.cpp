// The standard handles, interrupts and the end of the process on Windows.
//
// Ctrl-C, Ctrl-Break and the closing of the console window reach the
// process as calls of its console control handler, each on a thread the
// system starts for it. The handler only records the interrupt and wakes
// a wait for console input; the dialogue, on the main thread, then
// decides when to end the process (within one buffer before the page is
// touched, after the copy-back once it has begun), so the tool's own work
// stays on one thread. Since the handler never ends the process itself,
// holding interrupts needs nothing more: the main thread looks at the
// flag only once it releases them.
//
// Closing the window is different: the system ends the process a few
// seconds after it called the handler, or as soon as the handler
// returns. So the handler returns only once the main thread has ended
// the process itself, or just before that time runs out; a copy-back cut
// off there leaves the kept, read-only result.
#include "os/os.h"
#include "os/windows_interrupts.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

// A little less than the five seconds the system allows.
constexpr DWORD closing_grace_ms = 4500;
constexpr int cancel_attempts = 200;
constexpr DWORD cancel_retry_ms = 1;

std::atomic<bool> the_interrupt {false};
HANDLE interrupt_event = nullptr;
HANDLE main_thread = nullptr;

// Whether the main thread is waiting for console input; guarded, so the
// handler cancels nothing once the wait is over.
std::mutex console_wait_guard;
bool waiting_for_console = false;

// The main thread may be just about to start its read, with nothing to
// cancel yet: the cancel is tried again until the read has begun or the
// wait is over.
void cancel_console_wait()
{
    for (int attempt = 0; attempt < cancel_attempts; ++attempt) {
        {
            std::lock_guard<std::mutex> guard(console_wait_guard);
            if (!waiting_for_console || main_thread == nullptr ||
                CancelSynchronousIo(main_thread))
                return;
        }
        Sleep(cancel_retry_ms);
    }
}

BOOL WINAPI on_console_event(DWORD event)
{
    the_interrupt = true;
    if (interrupt_event != nullptr)
        SetEvent(interrupt_event);
    cancel_console_wait();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // The window is closing, or the session ending.
    if (main_thread != nullptr)
        WaitForSingleObject(main_thread, closing_grace_ms);
    return TRUE;
}

// A standard handle the parent did not give, or gave closed, is the null
// device: reading it ends the input at once, writing to it goes nowhere,
// and no file opened later is taken for the console.
void fill_missing_standard_handle(DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    SetLastError(NO_ERROR);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        (GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR))
        return;
    DWORD access = which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE;
    HANDLE null_device = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (null_device != INVALID_HANDLE_VALUE)
        SetStdHandle(which, null_device);
}

HANDLE standard_handle(DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    return handle == nullptr ? INVALID_HANDLE_VALUE : handle;
}

} // namespace

bool begin_console_wait()
{
    std::lock_guard<std::mutex> guard(console_wait_guard);
    if (interrupt_requested())
        return false;
    waiting_for_console = true;
    return true;
}

void end_console_wait()
{
    std::lock_guard<std::mutex> guard(console_wait_guard);
    waiting_for_console = false;
}

bool interrupt_arrives_within(unsigned milliseconds)
{
    if (interrupt_event != nullptr)
        WaitForSingleObject(interrupt_event, milliseconds);
    return interrupt_requested();
}

os_file standard_input()
{
    return reinterpret_cast<os_file>(standard_handle(STD_INPUT_HANDLE));
}

os_file standard_output()
{
    return reinterpret_cast<os_file>(standard_handle(STD_OUTPUT_HANDLE));
}

bool console_line_ends_are_cr_lf()
{
    return true;
}

void prepare_process()
{
    // A name on an empty drive fails as any other name, without a dialog
    // box. A reader of the console that goes away, or a full disk, already
    // only makes a write fail.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
        fill_missing_standard_handle(which);
    interrupt_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, GetCurrentThread(), process, &main_thread, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        main_thread = nullptr;
    // Started with Ctrl-C ignored (as a new process group is), the process
    // is never called for it, and Ctrl-C stays ignored.
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool interrupt_requested()
{
    return the_interrupt;
}

// The handler never ends the process, so there is nothing to hold back.
void hold_interrupts()
{
}

void stop_holding_interrupts()
{
}

void end_as_interrupted()
{
    // What the system's own handler would have ended the process with.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void exit_process(int status)
{
    std::exit(status);
}
