// Speed of the pieces that run per keystroke or per APDU text: the code table,
// the page commands, the list parser and the ATR parser.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "apdu/apdu_processer.h"
#include "badge/badge.h"
#include "scard/atr.h"

static void BM_LongestBadgeToPageCommands(benchmark::State& state) {
  const std::string l1(17, '\xFC'), l2(22, 'b'), l3(22, '\xDF');
  for (auto _ : state) {
    auto pages = badge::PageCommands(badge::EncodeBadgeText(badge::ComposeBadgeText(l1, l2, l3)));
    benchmark::DoNotOptimize(pages);
  }
}
BENCHMARK(BM_LongestBadgeToPageCommands);

static void BM_ParseListOf100Apdus(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "FF B0 00 04 04;";
  text.resize(1023);
  for (auto _ : state) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    CApduProcesser p;
    benchmark::DoNotOptimize(p.ParseApdu(buf.data()));
  }
}
BENCHMARK(BM_ParseListOf100Apdus);

static void BM_ParseAtr(benchmark::State& state) {
  const unsigned char atr[] = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                               0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};
  for (auto _ : state) {
    CAtr a(atr, sizeof atr);
    benchmark::DoNotOptimize(a.m_nLevels);
  }
}
BENCHMARK(BM_ParseAtr);

BENCHMARK_MAIN();
