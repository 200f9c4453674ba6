// The scheduler on its own: any byte ranges of any address, several at a time.
#include <gtest/gtest.h>

#include "content/transfers.hpp"
#include "content_fixture.hpp"

TEST(Transfers, FetchesByteRangesSeveralAtATime) {
    ContentFixture f;
    const std::string content = patternedContent(3 * 1048576 + 5, 12);
    f.storeFile("blob.bin", content);
    struct Want {
        int64_t first, last;
    };
    // Both ends are inclusive and -1 means up to the end of the file. The fourth range is the
    // final five bytes, the fifth a single byte.
    std::vector<Want> wants = {{0, 99}, {1000, 1999}, {1048576, -1}, {3 * 1048576, 3 * 1048576 + 4}, {5, 5}};
    // Seven adjoining 4 KiB blocks bring the total to 12 transfers, four times the limit of 3, so
    // slots must be reused.
    for (int i = 0; i < 7; ++i) wants.push_back({i * 4096, i * 4096 + 4095});
    auto pool = makeTransferPool(3);
    ASSERT_TRUE(pool);
    TransferRules rules;
    rules.clock = f.app.clock;
    rules.inFlight = 3;
    std::vector<std::string> got(wants.size());
    std::vector<long> statuses(wants.size());
    // Starting from Cancelled makes a transfer whose onEnd never ran fail the Done check below.
    std::vector<TransferEnd> ends(wants.size(), TransferEnd::Cancelled);
    std::vector<std::string> errors(wants.size());
    int inFlight = 0, most = 0;
    size_t nextIndex = 0;
    runTransfers(
        **pool, rules,
        [&]() -> std::optional<Transfer> {
            // The index stays at the end, so asking again after the last transfer gives nullopt
            // again.
            if (nextIndex == wants.size()) return std::nullopt;
            size_t i = nextIndex++;
            Transfer t;
            t.request = RangeRequest{serverUrl(*f.server, "/v1/blob.bin"), wants[i].first, wants[i].last, {}};
            // The index is captured by value because the callbacks run after this lambda has
            // returned; the vectors outlive runTransfers and can be held by reference.
            t.onHead = [&, i](const ResponseHead& head) {
                statuses[i] = head.status;
                most = std::max(most, ++inFlight);
                // A 200 with the whole file, or a part starting elsewhere, is turned down here
                // before its bytes reach got.
                return head.status == 206 && head.rangeFirst == wants[i].first;
            };
            t.onData = [&, i](const char* data, size_t size) -> Status {
                got[i].append(data, size);
                return {};
            };
            t.onEnd = [&, i](const TransferOutcome& outcome) {
                ends[i] = outcome.end;
                errors[i] = outcome.error;
                --inFlight;
            };
            return t;
        },
        [] { return false; });
    for (size_t i = 0; i < wants.size(); ++i) {
        EXPECT_EQ(ends[i], TransferEnd::Done) << i << " " << errors[i];
        EXPECT_EQ(statuses[i], 206) << i;
        // For {1048576, -1} the last byte is 3145732, so 2097157 bytes are compared.
        auto last = wants[i].last < 0 ? static_cast<int64_t>(content.size()) - 1 : wants[i].last;
        EXPECT_TRUE(got[i] == content.substr(static_cast<size_t>(wants[i].first), static_cast<size_t>(last - wants[i].first + 1))) << i;
    }
    EXPECT_LE(most, 3);
    // At least two answers must have overlapped; a pool working strictly one by one would pass the
    // upper limit alone.
    EXPECT_GE(most, 2);
}
