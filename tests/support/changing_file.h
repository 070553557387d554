// Another writer at work on a file: a thread that shrinks the file to a third of its bytes and
// writes them back whole, again and again, while the loads under test read it.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace testing_support
{

class ChangingFile
{
  public:
    // Starts changing the file at `path`, which holds `full`, every `period`.
    ChangingFile(std::filesystem::path path, std::string full, std::chrono::microseconds period)
        : writer(
              [this, path = std::move(path), full = std::move(full), period]
              {
                  for (int round = 0; !stop.load(); ++round)
                  {
                      // shrunk and grown in place, never emptied (a file that says it holds 0 bytes
                      // and then has content is refused as unreadable, which is another test's matter)
                      std::filesystem::resize_file(path, round % 2 ? full.size() : full.size() / 3);
                      if (round % 2)
                          std::fstream(path, std::ios::in | std::ios::out | std::ios::binary)
                              .write(full.data(), static_cast<std::streamsize>(full.size()));
                      std::this_thread::sleep_for(period);
                  }
              })
    {
    }
    ~ChangingFile()
    {
        stop.store(true);
        writer.join();
    }
    ChangingFile(const ChangingFile&) = delete;
    ChangingFile& operator=(const ChangingFile&) = delete;

  private:
    std::atomic<bool> stop{false};
    std::thread writer;
};

} // namespace testing_support
