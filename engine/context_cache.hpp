// Process-wide cache of per-thread worker contexts for one executor path.
//
// An execution leases the whole cached set for its own use and returns it when
// it ends. A lease whose key differs from the cached one rebuilds the set. An
// execution that finds the set leased by another (a stream's producer still
// running while the caller starts a second execution) builds a private set that
// is dropped after use: it never waits for the other execution, so executions
// that wait on each other through a queue cannot deadlock here.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tlx {

template <typename Key, typename Context>
class ContextCache {
public:
    using ContextList = std::vector<std::unique_ptr<Context>>;

    class Lease {
    public:
        Lease(ContextCache* owner, Key key, ContextList contexts)
            : owner_(owner), key_(std::move(key)), contexts_(std::move(contexts)) {}
        Lease(Lease&& o) noexcept
            : owner_(std::exchange(o.owner_, nullptr)), key_(std::move(o.key_)),
              contexts_(std::move(o.contexts_)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (owner_) owner_->give_back(std::move(key_), std::move(contexts_));
        }

        Context& operator[](std::size_t i) { return *contexts_[i]; }
        std::size_t size() const { return contexts_.size(); }

    private:
        ContextCache* owner_;  // null for a private set
        Key key_;
        ContextList contexts_;
    };

    // Returns count contexts built for key, reusing the cached set when its key
    // matches. build(i) makes context i; its exceptions propagate.
    Lease acquire(const Key& key, std::size_t count,
                  const std::function<std::unique_ptr<Context>(std::size_t)>& build) {
        ContextList reuse;
        ContextList stale;
        bool owned = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!leased_) {
                leased_ = true;
                owned = true;
                if (key_ && *key_ == key && contexts_.size() == count)
                    reuse = std::move(contexts_);
                else
                    stale = std::move(contexts_);
                contexts_.clear();
                key_.reset();
            }
        }
        if (owned && !reuse.empty()) return Lease(this, key, std::move(reuse));
        stale.clear();  // release the old set before building the new one
        ContextList fresh;
        try {
            fresh.reserve(count);
            for (std::size_t i = 0; i < count; ++i) fresh.push_back(build(i));
        } catch (...) {
            if (owned) give_back(std::nullopt, {});
            throw;
        }
        return Lease(owned ? this : nullptr, key, std::move(fresh));
    }

private:
    void give_back(std::optional<Key> key, ContextList contexts) {
        std::lock_guard<std::mutex> lock(mutex_);
        key_ = std::move(key);
        contexts_ = std::move(contexts);
        leased_ = false;
    }

    std::mutex mutex_;
    bool leased_ = false;
    std::optional<Key> key_;
    ContextList contexts_;
};

}  // namespace tlx
