#pragma once

// Every file descriptor the process may open taken, for as long as this
// lives: the soft limit lowered to a few above those already open (so filling
// them is quick), the rest held by copies of /dev/null. Closes them and puts
// the limit back when it ends.

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

class DescriptorsTaken
{
public:
    DescriptorsTaken()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_limit);
        const int open = ::open("/dev/null", O_RDONLY | O_CLOEXEC); // the lowest free number: about how many are open
        rlimit lowered = m_limit;
        lowered.rlim_cur = rlim_t(open) + 16;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        if (open >= 0)
            m_taken.push_back(open);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_taken.push_back(fd);
        m_full = errno == EMFILE;
    }
    ~DescriptorsTaken() { release(); }

    // Whether the last open failed for want of a descriptor.
    bool full() const { return m_full; }

    void release()
    {
        for (const int fd : m_taken)
            ::close(fd);
        m_taken.clear();
        ::setrlimit(RLIMIT_NOFILE, &m_limit);
    }

private:
    rlimit m_limit {};
    std::vector<int> m_taken;
    bool m_full = false;
};
