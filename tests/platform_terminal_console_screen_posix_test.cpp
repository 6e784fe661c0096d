// The Linux console's screen memory: which device holds it, and reading
// and writing it back (on a file standing in for /dev/vcsaN).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/terminal/console_screen.h"

namespace tov {
namespace {

// Checks that a console tty's name maps to its screen memory device and that a saved screen
// survives a read and a write back. The name mapping is tested on strings alone. The memory tests
// use a temporary file: they build an image, put it in the file, call the read or write function
// on it and compare the file's bytes afterwards. A write back needs an earlier image of the same
// size.
TEST(ConsoleScreen, OnlyAConsoleTtyHasScreenMemory) {
  const struct {
    const char* tty;
    // Empty unless /dev/tty is followed by a number without a leading zero: tty12 gives vcsa12,
    // but tty0, tty01 and ttyAMA0 give nothing.
    std::optional<std::string> memory;
  } cases[] = {
      {"/dev/tty1", "/dev/vcsa1"}, {"/dev/tty12", "/dev/vcsa12"}, {"/dev/tty0", std::nullopt},
      {"/dev/tty", std::nullopt},  {"/dev/ttyAMA0", std::nullopt},  {"/dev/pts/3", std::nullopt},
      {"/dev/tty01", std::nullopt}, {"/dev/ttyXRUSB0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tty);
    EXPECT_EQ(ConsoleMemoryPath(c.tty), c.memory);
  }
}

// A memory image: rows, columns, cursor column and row, then cells.
std::string Image(int rows, int cols, int x, int y, char fill) {
  // Four header bytes come first, so a 25 by 80 image is 4 + 25 * 80 * 2 = 4004 bytes long.
  std::string image{static_cast<char>(rows), static_cast<char>(cols), static_cast<char>(x),
                    static_cast<char>(y)};
  // Each cell is two bytes, the character and then its attribute.
  for (int i = 0; i < rows * cols; ++i) image += {fill, '\x07'};
  return image;
}

class ConsoleMemoryFile : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next call reads it. Opening it also truncates what was there.
  void Write(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  std::string Read() {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void TearDown() override { std::filesystem::remove(path); }
  // The process id keeps test processes running at the same time off each other's file.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("tovirelan-vcsa-" + std::to_string(::getpid())))
                         .string();
};

TEST_F(ConsoleMemoryFile, WhatWasReadIsWrittenBackWithTheCursorAtColumnOne) {
  const std::string user = Image(25, 80, 17, 4, 'u');
  Write(user);
  const auto read = ReadConsoleMemory(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, user);
  Write(Image(25, 80, 3, 24, 'p'));  // the program's screen
  ASSERT_TRUE(WriteConsoleMemory(path, *read));
  std::string expected = user;
  // Byte 2 is the cursor column, counted from 0: the saved 17 becomes 0, while the row in byte 3
  // stays 4.
  expected[2] = 0;
  EXPECT_EQ(Read(), expected);
}

TEST_F(ConsoleMemoryFile, AMalformedImageOrANewSizeIsNotUsed) {
  // The header still claims 25 by 80, but 100 of the 4004 bytes are there.
  Write(Image(25, 80, 0, 0, 'u').substr(0, 100));
  EXPECT_FALSE(ReadConsoleMemory(path));
  const std::string user = Image(25, 80, 0, 4, 'u');
  const std::string resized = Image(30, 100, 0, 0, 'p');
  Write(resized);
  // The file now says 30 by 100 and the saved image 25 by 80, so the write must fail and leave the
  // file as it was.
  EXPECT_FALSE(WriteConsoleMemory(path, user));
  EXPECT_EQ(Read(), resized);
  EXPECT_FALSE(ReadConsoleMemory(path + ".missing"));
  EXPECT_FALSE(WriteConsoleMemory(path + ".missing", user));
}

}  // namespace
}  // namespace tov
