// What hostile but acceptable inputs cost the engine: a real vault carrying many extra members,
// long member names, one huge string, and nesting at the reader's limit. Each row is read the way
// opening reads it and inspected the way the tool inspects it, beside a plain linear JSON parse
// of the same bytes, so a cost that grows faster than the input shows as a growing ratio.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "orvel/constants.h"
#include "orvel/input.h"
#include "orvel/json.h"
#include "orvel/vault.h"

namespace orvel {
namespace {

std::string storedVault() {
  std::ifstream in(std::string(ORVEL_TESTDATA) + "/kat_v2.vault.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stored vault with `extra` inserted as its first members.
std::string withExtra(const std::string& extra) {
  std::string vault = storedVault();
  return vault.insert(1, extra);
}

// `count` members whose names are `nameBytes` long, all different, each holding 0.
std::string manyMembers(std::size_t count, std::size_t nameBytes) {
  std::string extra;
  extra.reserve(count * (nameBytes + 5));
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, nameBytes - name.size(), 'x');
    extra += '"' + name + "\":0,";
  }
  return withExtra(extra);
}

std::string hugeString() {
  const std::size_t room = MAX_VAULT_INPUT_BYTES - storedVault().size() - 16;
  return withExtra("\"junk\":\"" + std::string(room, 'j') + "\",");
}

// The vault's own object is the first level, so 511 arrays inside it reach the limit of 512.
std::string deepNesting() {
  return withExtra("\"deep\":" + std::string(511, '[') + std::string(511, ']') + ",");
}

double medianMs(const std::function<void()>& work, int rounds) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
  return times[rounds / 2];
}

void row(const char* label, const std::string& text) {
  const char* asked = std::getenv("ORVEL_BENCH_ROUNDS");
  const int rounds = asked ? std::max(1, std::atoi(asked)) : 5;
  const double read = medianMs([&] { const Json vault = parseVaultInput(text); }, rounds);
  const double inspect = medianMs(
      [&] {
        const Json vault = parseVaultInput(text);
        (void)checkVaultWithoutPhrase(vault);
        (void)computeEnvelopeId(vault);
        (void)buildAAD(vault, VaultLayout::v2);
      },
      rounds);
  const double floor = medianMs([&] { const auto parsed = nlohmann::json::parse(text); }, rounds);
  std::printf("%-34s %10.1f %10.1f %12.1f %10.1f %8.1f\n", label, static_cast<double>(text.size()) / 1048576.0, read,
              inspect, floor, inspect / floor);
}

}  // namespace
}  // namespace orvel

int main() {
  using namespace orvel;
  std::printf("%-34s %10s %10s %12s %10s %8s\n", "input (a valid vault with ...)", "MiB", "read ms",
              "inspect ms", "floor ms", "ratio");
  row("65,517 extra members", manyMembers(65517, 6));
  row("65,517 members, 470-byte names", manyMembers(65517, 470));
  row("a 32 MiB string member", hugeString());
  row("512-deep nesting", deepNesting());
  std::printf("read: parseVaultInput; inspect: read, every check short of the phrase, envelope ID and AAD;\n"
              "floor: a plain JSON parse of the same bytes (nlohmann::json); ratio: inspect over floor.\n");
  return 0;
}
