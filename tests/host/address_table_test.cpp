// The flat address table under the embedded host's sets and the fuzz host's
// records: each address keeps its own value through growth, removals and
// the moves that close the gaps they leave.
#include <cstdint>
#include <map>

#include <gtest/gtest.h>

#include "host/address_table.hpp"

namespace {

using mervaxo::host::detail::AddressTable;

TEST(AddressTable, EachAddressKeepsItsValueThroughGrowthAndRemovals)
{
    struct Record {
        std::size_t bytes = 0;
        std::uint32_t holder = 0;
    };
    AddressTable<Record> table;
    std::map<std::uintptr_t, Record> expected;
    // Addresses of records laid out one after the other, as a pool gives them.
    for (std::uintptr_t k = 1; k <= 5000; ++k) {
        const std::uintptr_t a = 0x7f0000000000u + k * 96;
        table.insert(a, Record{k, static_cast<std::uint32_t>(k % 7)});
        expected[a] = Record{k, static_cast<std::uint32_t>(k % 7)};
    }
    for (std::uintptr_t k = 1; k <= 5000; k += 3) {
        const std::uintptr_t a = 0x7f0000000000u + k * 96;
        table.erase(a);
        expected.erase(a);
    }
    const std::uintptr_t again = 0x7f0000000000u + 2 * 96;
    table.insert(again, Record{99, 1});
    expected[again] = Record{99, 1};

    ASSERT_EQ(table.size(), expected.size());
    for (const auto &[a, r] : expected) {
        const Record *got = table.find(a);
        ASSERT_NE(got, nullptr) << a;
        EXPECT_EQ(got->bytes, r.bytes) << a;
        EXPECT_EQ(got->holder, r.holder) << a;
    }
    EXPECT_EQ(table.find(0x7f0000000000u + 1 * 96), nullptr);
    EXPECT_EQ(table.find(std::uintptr_t{0}), nullptr);
    std::size_t seen = 0;
    table.forEach([&](std::uintptr_t a, const Record &r) {
        ++seen;
        EXPECT_EQ(expected.at(a).bytes, r.bytes);
    });
    EXPECT_EQ(seen, expected.size());
}

}  // namespace
