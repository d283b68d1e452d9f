#pragma once

// A pool client of one hash family mining against a fake pool of its protocol on loopback, the
// way a coin drives it: every start gets a promise of its own, and the promises outlive the
// client. Members are declared so that the client goes first, before the pool it talks to.

#include "EngineLogCapture.h"
#include "Eventually.h"
#include "miner/ClientFactories.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

template <class Pool> class ClientMining
{
public:
    static inline const std::string Login = "miner@example.com";

    // `family` is the client factory's code; the pool gets the remaining arguments.
    template <class... PoolArgs>
    explicit ClientMining(uint8_t family, PoolArgs&&... poolArgs)
        : pool(std::forward<PoolArgs>(poolArgs)...)
        , client(createPoolClient(family, pool.host(), pool.port(), Login, "1.2.3", "gui", log.logger()))
    {
    }

    std::promise<void>& start(unsigned long threads = 2, const std::vector<unsigned long>& gpus = {})
    {
        done.emplace_back();
        client->start(threads, gpus, false, done.back());
        return done.back();
    }

    // The client's reading of the pool's answer to its `nth` login: "Login successful" or the
    // "Login refused: ..." line, empty when none came. Checked right after a start, a misread
    // answer fails the test at once instead of in a long wait for shares that cannot come.
    std::string loginAnswer(size_t nth = 1) const
    {
        std::string answer;
        eventually([&] {
            size_t seen = 0;
            for (const auto& line : log.lines()) {
                if (line.text == "Login successful" || line.text.rfind("Login refused: ", 0) == 0) {
                    if (++seen == nth) {
                        answer = line.text;
                        return true;
                    }
                }
            }
            return false;
        });
        return answer;
    }

    // Accepted shares for which `matches(share)` holds.
    template <class Predicate> size_t acceptedWhere(Predicate matches) const
    {
        size_t count = 0;
        for (const auto& share : pool.acceptedShares()) {
            count += matches(share) ? 1 : 0;
        }
        return count;
    }

    // Accepted shares of one job (pools whose shares carry the job id).
    size_t acceptedOn(const std::string& jobId) const
    {
        return acceptedWhere([&](const auto& share) { return share.jobId == jobId; });
    }

    // The pool drops the connection: the client reads disconnected, its miner stops and the rate
    // falls to nothing.
    void dropConnectionAndExpectStopped()
    {
        pool.pool().drop();
        EXPECT_TRUE(eventually([&] { return client->state() == "disconnected"; }));
        EXPECT_EQ(client->minerStatus().second, "stopped");
        EXPECT_EQ(client->hashrate(), 0.0f);
    }

    EngineLogCapture log;
    Pool pool;
    std::list<std::promise<void>> done;
    std::unique_ptr<PoolClient> client;
};
