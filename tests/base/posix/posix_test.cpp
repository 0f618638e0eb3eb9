// The system-call helpers: the owned descriptor, the write that writes everything, random bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/posix/random_bytes.hpp"
#include "platform/base/posix/unique_fd.hpp"
#include "platform/base/posix/write_all.hpp"

namespace {

using vildra::posix::fill_random;
using vildra::posix::UniqueFd;
using vildra::posix::write_all;

std::vector<std::byte> pattern(std::size_t size)
{
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::byte>(i * 7 + 3);
    return bytes;
}

std::vector<std::byte> read_to_end(int fd)
{
    std::vector<std::byte> all;
    std::array<std::byte, 4096> block{};
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got <= 0)
            return all;
        all.insert(all.end(), block.begin(), block.begin() + got);
    }
}

TEST(UniqueFd, ClosesWhenDroppedAndHandsOverOnMove)
{
    std::array<int, 2> ends{};
    ASSERT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
    UniqueFd reader(ends[0]);
    {
        UniqueFd writer(ends[1]);
        UniqueFd moved = std::move(writer);
        EXPECT_FALSE(writer.valid());
        EXPECT_EQ(moved.get(), ends[1]);
    }
    // The write end is gone, so the reader sees the end of the stream.
    std::byte byte{};
    EXPECT_EQ(::read(reader.get(), &byte, 1), 0);
    EXPECT_EQ(::fcntl(ends[1], F_GETFD), -1);
}

TEST(UniqueFd, CloseReportsTheSystemError)
{
    UniqueFd none;
    EXPECT_FALSE(none.close());

    // A number no descriptor has: close(2) refuses it with EBADF, and the holder says so.
    UniqueFd stale(1'000'000);
    const std::error_code error = stale.close();
    EXPECT_EQ(error, std::error_code(EBADF, std::system_category()));
    EXPECT_FALSE(stale.valid());
}

TEST(WriteAll, WritesMoreThanOneCallTakes)
{
    // A pipe takes at most its buffer per call, so the loop has to continue short writes.
    std::array<int, 2> ends{};
    ASSERT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
    UniqueFd reader(ends[0]);
    UniqueFd writer(ends[1]);
    const std::vector<std::byte> content = pattern(1 << 20);
    std::vector<std::byte> received;
    std::thread drain([&] { received = read_to_end(reader.get()); });
    const std::error_code error = write_all(writer.get(), content);
    EXPECT_FALSE(error) << error.message();
    EXPECT_FALSE(writer.close());
    drain.join();
    EXPECT_EQ(received, content);
}

TEST(WriteAll, WritesFromTheOffsetWhenOneIsGiven)
{
    std::string path = ::testing::TempDir() + "posix_write_all_XXXXXX";
    UniqueFd file(::mkstemp(path.data()));
    ASSERT_TRUE(file.valid());
    ::unlink(path.c_str());
    const std::vector<std::byte> head = pattern(10);
    const std::vector<std::byte> tail = pattern(5);
    ASSERT_FALSE(write_all(file.get(), head));
    ASSERT_FALSE(write_all(file.get(), tail, off_t{3}));

    std::vector<std::byte> expected = head;
    std::copy(tail.begin(), tail.end(), expected.begin() + 3);
    ASSERT_EQ(::lseek(file.get(), 0, SEEK_SET), 0);
    EXPECT_EQ(read_to_end(file.get()), expected);
}

TEST(WriteAll, ReportsTheFailingCallsError)
{
    UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.valid());
    EXPECT_EQ(write_all(full.get(), pattern(16)), std::error_code(ENOSPC, std::system_category()));

    UniqueFd read_only(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(read_only.valid());
    EXPECT_EQ(write_all(read_only.get(), pattern(16)), std::error_code(EBADF, std::system_category()));
    // Nothing to write is success even where a write would fail.
    EXPECT_FALSE(write_all(read_only.get(), {}));
}

TEST(FillRandom, FillsTheWholeBuffer)
{
    // Two draws of 4 KiB that agree, or one that leaves a 64-byte stretch at zero, would mean the
    // buffer was not (wholly) filled.
    std::vector<std::byte> first(4096);
    std::vector<std::byte> second(4096);
    ASSERT_FALSE(fill_random(first));
    ASSERT_FALSE(fill_random(second));
    EXPECT_NE(first, second);
    const std::vector<std::byte> zeros(64);
    for (std::size_t at = 0; at + zeros.size() <= first.size(); at += zeros.size())
        EXPECT_FALSE(std::equal(zeros.begin(), zeros.end(), first.begin() + static_cast<std::ptrdiff_t>(at))) << at;
}

}  // namespace
