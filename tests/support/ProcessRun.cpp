/*
 * Runs a program to its end. It forks, wires three close-on-exec pipes to the child's standard
 * streams, then in one poll loop writes the input and drains both outputs, so neither side stalls
 * on a full pipe. Once both output pipes reach end of file, it reaps the child and takes its exit
 * status.
 */
#include "support/ProcessRun.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

CProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input)
{
    CProcessResult result;
    int in[2], out[2], err[2];
    // Close-on-exec keeps stray pipe ends out of the child (the dup2 copies stay open across
    // exec), so output reaches end of file when the child's streams close.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return result;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; the result then shows exit code 127.
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return result;
    }
    // The child may exit without reading its input.
    std::signal(SIGPIPE, SIG_IGN);

    std::size_t written = 0;
    // With no input, standard input is closed at once and the child reads end of file.
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    char buffer[4096];
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        // in[1] is last in the array, so once it is closed, polling just the first two entries
        // drops it.
        const nfds_t count = in[1] >= 0 ? 3 : 2;
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            bool& open = k == 0 ? outOpen : errOpen;
            // POLLHUP counts as well: after a hang-up the read returns 0, which closes that
            // stream.
            if (!open || (fds[k].revents & (POLLIN | POLLHUP)) == 0)
                continue;
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n <= 0)
                open = false;
            else
                (k == 0 ? result.strOut : result.strErr)
                    .append(buffer, static_cast<std::size_t>(n));
        }
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR)) != 0) {
            const ssize_t n = write(in[1], input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            // A short write leaves the rest for a later round. A failure, or all bytes written,
            // closes the pipe so the child sees end of file.
            if (n <= 0 || written == input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (in[1] >= 0)
        close(in[1]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal leaves nExitCode at -1.
    if (WIFEXITED(status))
        result.nExitCode = WEXITSTATUS(status);
    return result;
}
