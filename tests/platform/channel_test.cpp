/*
 * Checks the unbounded channel and the float SPSC ring through their public ends: each test makes
 * an end pair, drives one end and checks what the other reports. The channel tests cover send
 * order, the value handed back once the receiver is gone, and a blocking recv woken either by a
 * send or by the last sender leaving; the ring test covers slot counts and a consumer that
 * outlives its producer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/channel.h"
#include "platform/spsc_ring.h"

namespace {

TEST(Channel, KeepsOrderAndReportsClosedEnds) {
    auto [tx, rx] = platform::channel<int>();
    // send returns an empty optional when it queued the value, and the value itself when it could
    // not.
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
    // This copy keeps a sender alive after the first one leaves with the producer thread, so the
    // second recv has to wait for the closer thread instead of finding the channel closed.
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

}  // namespace
