#pragma once
// The id of a process that has ended, for files that name their writer by id.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmar::testing {

inline pid_t ended_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace quillmar::testing
