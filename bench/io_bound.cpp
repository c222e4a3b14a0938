// The I/O bound of a pass, for bench/run: the system calls a pass of the
// tool makes, in one process, with no filter: the page read and buf.temp
// written 256 KiB at a time into room set aside for the page's length,
// buf.temp and the folder synced, buf.temp
// marked and synced, copied back over the page in the kernel for exactly
// its length, the page cut to it and synced, buf.temp removed and the
// folder synced once more. What a choice costs beyond this is the tool's
// own work.
//
// usage: tessalune_io_bound PAGE    (in the folder where buf.temp goes)
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char work_file[] = "buf.temp";
constexpr std::size_t buffer_size = 256 * 1024;
unsigned char buffer[buffer_size];

[[noreturn]] void fail(const char* what)
{
    std::perror(what);
    std::exit(2);
}

bool write_all(int fd, const unsigned char* bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// Returns the bytes copied.
off_t copy_page_to_work(int page, int work)
{
    off_t total = 0;
    for (;;) {
        ssize_t n = read(page, buffer, buffer_size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("read");
        if (n == 0)
            return total;
        if (!write_all(work, buffer, static_cast<std::size_t>(n)))
            fail("write");
        total += n;
    }
}

void sync_folder()
{
    int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || fsync(folder) != 0)
        fail("sync the folder");
    close(folder);
}

void copy_back(int work, int page, off_t length)
{
    off_t left = length;
    while (left > 0) {
        ssize_t n = copy_file_range(work, nullptr, page, nullptr, static_cast<std::size_t>(left), 0);
        if (n <= 0)
            fail("copy_file_range");
        left -= n;
    }
    if (ftruncate(page, length) != 0 || fsync(page) != 0)
        fail("cut and sync the page");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessalune_io_bound PAGE\n");
        return 2;
    }
    int page = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (page < 0 || flock(page, LOCK_EX | LOCK_NB) != 0)
        fail("open the page");
    int work = open(work_file, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (work < 0 || flock(work, LOCK_EX | LOCK_NB) != 0)
        fail("create buf.temp");
    struct stat facts {};
    if (fstat(page, &facts) == 0)
        fallocate(work, FALLOC_FL_KEEP_SIZE, 0, facts.st_size);
    off_t length = copy_page_to_work(page, work);
    if (fsync(work) != 0)
        fail("sync buf.temp");
    sync_folder();
    const timespec times[2] = {{0, UTIME_OMIT}, {315619200, 0}};
    if (fchmod(work, 0400) != 0 || futimens(work, times) != 0 || fsync(work) != 0)
        fail("mark buf.temp");
    int again = open(work_file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int rewrite = open(argv[1], O_WRONLY | O_CLOEXEC);
    if (again < 0 || rewrite < 0)
        fail("open for the copy-back");
    copy_back(again, rewrite, length);
    close(rewrite);
    close(again);
    if (unlink(work_file) != 0)
        fail("remove buf.temp");
    sync_folder();
    close(work);
    close(page);
    return 0;
}
