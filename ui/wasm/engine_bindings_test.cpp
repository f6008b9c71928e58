// The page's entry points compiled natively, under an allocator that fails on demand: whichever
// allocation fails, an answer comes back and no freed block still holds the opened message. Each
// call runs in a child process of its own.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "orvel/json.h"
#include "test_support.h"

extern "C" {
std::uint8_t* orvel_decrypt(int layout, int hasVault, const char* vaultJson, std::size_t vaultLen,
                            const std::uint8_t* password, std::size_t passwordLen);
std::uint8_t* orvel_open_input(const char* input, std::size_t inputLen, double receivedBytes,
                               const std::uint8_t* password, std::size_t passwordLen);
}

// The open job's report of the derivation goes to the page; here nobody listens.
void reportDerivation(double, double) {}

namespace {

// The allocation that fails: counted down from the start of a call; negative, none.
long failIn = -1;
// While set, every block freed is searched for it.
std::string_view watched;
bool watchedFreed = false;

}  // namespace

void* operator new(std::size_t size) {
  if (failIn == 0) {
    failIn = -1;
    throw std::bad_alloc();
  }
  if (failIn > 0) --failIn;
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

namespace {

void release(void* block) {
  if (block != nullptr && !watched.empty() &&
      memmem(block, malloc_usable_size(block), watched.data(), watched.size()) != nullptr)
    watchedFreed = true;
  std::free(block);
}

}  // namespace

void operator delete(void* block) noexcept {
  release(block);
}
void operator delete(void* block, std::size_t) noexcept {
  release(block);
}

namespace orvel {
namespace {

std::uint32_t u32At(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// How one call went with the allocation `failing` failed, told by a child process's exit.
enum Outcome { OPENED = 0, REFUSED_CLEANLY = 1, MESSAGE_LEFT = 2, WRONG_ANSWER = 3 };

using Call = std::uint8_t* (*)(const std::string& vault, const std::string& phrase);

// Runs in a child: the JSON library allocates in its destructors, and a failure there ends the
// process (std::terminate) before any reply; such an allocation is no way out of a call.
Outcome callFailing(Call call, const std::string& vault, const std::string& phrase,
                    const std::string& message, long failing) {
  watchedFreed = false;
  watched = message;
  failIn = failing;
  std::uint8_t* reply = call(vault, phrase);
  const bool failed = failIn < 0;
  failIn = -1;
  watched = {};
  if (reply == nullptr) return WRONG_ANSWER;
  const std::uint32_t status = u32At(reply);
  const std::string payload(reinterpret_cast<const char*>(reply + 8), u32At(reply + 4));
  std::memset(reply, 0, 8 + payload.size());
  std::free(reply);
  if (watchedFreed) return MESSAGE_LEFT;
  if (!failed)
    return status == 0 && payload.find(message) != std::string::npos ? OPENED : WRONG_ANSWER;
  return status != 0 && payload == "Out of memory" ? REFUSED_CLEANLY : WRONG_ANSWER;
}

TEST(EngineBindings, OpenedMessageIsWipedOnEveryWayOut) {
  const std::string message =
      "The opened message, long enough to live outside the string object: 4f1c9e";
  const std::string phrase = "bindings-wipe-test-phrase";
  const std::string vault = prettyJSON(test::lockCheaply(message, phrase));

  const std::pair<const char*, Call> calls[] = {
      {"orvel_open_input",
       [](const std::string& v, const std::string& p) {
         return orvel_open_input(v.data(), v.size(), -1,
                                 reinterpret_cast<const std::uint8_t*>(p.data()), p.size());
       }},
      {"orvel_decrypt",
       [](const std::string& v, const std::string& p) {
         return orvel_decrypt(0, 1, v.data(), v.size(),
                              reinterpret_cast<const std::uint8_t*>(p.data()), p.size());
       }},
  };
  for (const auto& [name, call] : calls) {
    // Fails the first allocation, then the second, and so on, until a call needs no more.
    long refused = 0;
    for (long failing = 0;; ++failing) {
      SCOPED_TRACE(std::string(name) + ", allocation " + std::to_string(failing) + " fails");
      std::fflush(nullptr);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) _exit(callFailing(call, vault, phrase, message, failing));
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) continue;
      ASSERT_TRUE(WIFEXITED(status));
      const int outcome = WEXITSTATUS(status);
      EXPECT_NE(outcome, MESSAGE_LEFT) << "a block was freed with the message in it";
      EXPECT_NE(outcome, WRONG_ANSWER);
      if (outcome == OPENED) break;
      ++refused;
    }
    // The sweep reached past the open itself, where the reply is built.
    EXPECT_GT(refused, 10) << name;
  }
}

}  // namespace
}  // namespace orvel
