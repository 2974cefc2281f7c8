/*
 * Tests the unbounded channel and the float ring as above, then the ring's close and the bounded
 * channel. The bounded channel has a fixed number of slots, and try_send never blocks: when the
 * channel is full or closed, it returns the value it could not queue. Each test builds an end
 * pair, acts on one end and checks what both ends report. The last test runs the sender and the
 * receiver on separate threads.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/channels/channel.h"
#include "platform/channels/spsc_ring.h"

namespace {

TEST(Channel, KeepsOrderAndReportsClosedEnds) {
    auto [tx, rx] = platform::channel<int>();
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(tx.send(i).has_value());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rx.try_recv(), i);
    EXPECT_FALSE(rx.try_recv().has_value());
    EXPECT_FALSE(rx.closed());
    tx.reset();
    EXPECT_TRUE(rx.closed());
    EXPECT_FALSE(rx.recv().has_value());  // returns at once, no hang
}

TEST(Channel, SendToGoneReceiverHandsTheValueBack) {
    auto [tx, rx] = platform::channel<std::shared_ptr<int>>();
    auto value = std::make_shared<int>(7);
    tx.send(value);
    EXPECT_EQ(value.use_count(), 2);
    rx.reset();                    // releases what was still queued
    EXPECT_EQ(value.use_count(), 1);
    auto back = tx.send(value);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->get(), value.get());
    EXPECT_TRUE(tx.closed());
}

TEST(Channel, BlockingReceiveWakesOnSendAndOnLastSenderGone) {
    auto [tx, rx] = platform::channel<int>();
    auto tx2 = tx;
    std::thread producer([tx = std::move(tx)]() mutable { tx.send(42); });
    EXPECT_EQ(rx.recv(), 42);
    producer.join();
    std::thread closer([tx2 = std::move(tx2)]() mutable { tx2.reset(); });
    EXPECT_FALSE(rx.recv().has_value());
    closer.join();
}

TEST(SpscRing, CountsSlotsAndKnowsTheOtherEnd) {
    auto [producer, consumer] = platform::spsc_ring(4);
    EXPECT_EQ(producer.empty_slots(), 4u);
    for (float v : {1.f, 2.f, 3.f, 4.f}) EXPECT_TRUE(producer.push(v));
    EXPECT_FALSE(producer.push(5.f));
    EXPECT_EQ(consumer.queued(), 4u);
    EXPECT_EQ(consumer.pop(), 1.f);
    EXPECT_EQ(consumer.discard(2), 2u);
    EXPECT_EQ(consumer.queued(), 1u);
    EXPECT_FALSE(consumer.producer_gone());
    producer.reset();
    EXPECT_TRUE(consumer.producer_gone());
    EXPECT_EQ(consumer.pop(), 4.f);  // what was pushed stays readable
    consumer.reset();
}

TEST(SpscRing, ClosedProducerIsGoneForTheConsumerButKeepsTheStorage) {
    auto [producer, consumer] = platform::spsc_ring(4);
    producer.push(1.f);
    // Unlike reset, close leaves this handle owning the ring, so the consumer can still pop what
    // was pushed before it.
    producer.close();
    EXPECT_TRUE(consumer.producer_gone());
    EXPECT_TRUE(static_cast<bool>(producer));  // still holds the ring until released
    EXPECT_EQ(consumer.pop(), 1.f);
}

TEST(BoundedChannel, FullChannelHandsTheValueBackUntilASlotIsFree) {
    auto [tx, rx] = platform::bounded_channel<std::unique_ptr<int>>(3);
    // With capacity 3, these three sends fill every slot, so the next try_send is refused.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(tx.try_send(std::make_unique<int>(i)).has_value());
    EXPECT_FALSE(tx.has_room());
    auto refused = tx.try_send(std::make_unique<int>(3));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(**refused, 3);  // handed back whole, not lost
    auto first = rx.try_recv();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(**first, 0);
    // Receiving one value frees one slot, so the refused value is now accepted and queued behind 1
    // and 2.
    EXPECT_TRUE(tx.has_room());
    EXPECT_FALSE(tx.try_send(std::move(*refused)).has_value());
    for (int expected : {1, 2, 3}) EXPECT_EQ(**rx.try_recv(), expected);
    EXPECT_FALSE(rx.try_recv().has_value());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(tx.try_send(std::make_unique<int>(i)).has_value());
    // drain empties the queue and returns how many values it dropped, here all 3, which frees
    // every slot.
    EXPECT_EQ(rx.drain(), 3u);
    EXPECT_TRUE(tx.has_room());
    EXPECT_FALSE(rx.try_recv().has_value());
}

TEST(BoundedChannel, GoneReceiverReleasesWhatIsQueuedAndRefusesMore) {
    auto [tx, rx] = platform::bounded_channel<std::shared_ptr<int>>(4);
    auto value = std::make_shared<int>(7);
    // A separate shared_ptr copy is sent so that the use count shows the queued one: 2 while it
    // waits in the channel, 1 once the receiver's reset releases it.
    EXPECT_FALSE(tx.try_send(std::shared_ptr<int>(value)).has_value());
    EXPECT_EQ(value.use_count(), 2);
    EXPECT_FALSE(rx.closed());
    rx.reset();
    EXPECT_EQ(value.use_count(), 1);
    EXPECT_TRUE(tx.closed());
    // With the receiver gone, try_send hands the value back instead of queuing it.
    EXPECT_TRUE(tx.try_send(std::shared_ptr<int>(value)).has_value());
    // The reverse case: the sender alone going away closes a capacity-1 channel for its receiver.
    auto [tx2, rx2] = platform::bounded_channel<int>(1);
    tx2.reset();
    EXPECT_TRUE(rx2.closed());
}

// One thread sends while another receives: every value arrives once, in order,
// though the channel holds only a few at a time.
TEST(BoundedChannel, KeepsOrderAcrossThreadsThroughFewSlots) {
    // Four slots for 20000 values means the sender is often refused, so the order check runs
    // through many full and empty turns of the channel.
    auto [tx, rx] = platform::bounded_channel<std::unique_ptr<int>>(4);
    constexpr int count = 20000;
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 0; i < count; ++i) {
            // Each value is made once, then re-sent from what try_send hands back until a slot
            // frees up, so none is lost or rebuilt.
            auto value = std::make_unique<int>(i);
            while (auto back = tx.try_send(std::move(value))) value = std::move(*back);
        }
    });
    int next = 0;
    // Busy-polls try_recv until all count values have come in, each of which must be exactly the
    // next number.
    while (next < count) {
        if (auto got = rx.try_recv()) {
            ASSERT_EQ(**got, next);
            ++next;
        }
    }
    producer.join();
    EXPECT_FALSE(rx.try_recv().has_value());
}

}  // namespace
