#include "support/byte_pipe.h"

#include <unistd.h>

os_file pipe_holding(std::string_view bytes)
{
    int fds[2];
    if (pipe(fds) != 0)
        return no_file;
    bool written = write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fds[1]);
    if (!written) {
        close(fds[0]);
        return no_file;
    }
    return fds[0];
}
