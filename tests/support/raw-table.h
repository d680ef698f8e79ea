#pragma once
// A shared table as a separately built program sees it: the object's size,
// and a second, untyped mapping read and written by byte offset.

#include "paths.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

// Size of the shared object `name` (the system's name), -1 when it is absent.
inline long long Raw_object_size(const char *name)
{
    int fd = shm_open(Paths_shm(name).c_str(), O_RDONLY, 0);
    if (fd < 0)
        return -1;
    struct stat st {};
    int rc = fstat(fd, &st);
    close(fd);
    return rc == 0 ? static_cast<long long>(st.st_size) : -1;
}

// A second mapping of `size` bytes of the table `name`.
class Raw_table {
public:
    Raw_table(const char *name, size_t size) : size_(size)
    {
        int fd = shm_open(Paths_shm(name).c_str(), O_RDWR, 0);
        if (fd < 0)
            return;
        void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (map != MAP_FAILED)
            bytes_ = static_cast<unsigned char *>(map);
    }
    ~Raw_table()
    {
        if (bytes_ != nullptr)
            munmap(bytes_, size_);
    }
    Raw_table(const Raw_table &) = delete;
    Raw_table &operator=(const Raw_table &) = delete;

    bool mapped() const { return bytes_ != nullptr; }

    template <typename T>
    T at(size_t offset) const
    {
        T value;
        std::memcpy(&value, bytes_ + offset, sizeof value);
        return value;
    }
    pthread_mutex_t *mutex_at(size_t offset) const { return reinterpret_cast<pthread_mutex_t *>(bytes_ + offset); }

private:
    unsigned char *bytes_ = nullptr;
    size_t size_;
};
