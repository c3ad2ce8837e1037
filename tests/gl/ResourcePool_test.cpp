#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "gl/Resource.h"
#include "gl/ResourceFactory.h"

namespace ResourcePoolTests {
namespace ogl = OGL_KIV7_AVX;

namespace {

// A resource that records when it is finalised and destroyed.
struct Log {
    std::vector<int> finalized;
    std::vector<int> destroyed;
};

class Probe : public ogl::Resource {
public:
    Probe(Log& log, int id) : fLog(log), fId(id) {}
    ~Probe() override { fLog.destroyed.push_back(fId); }
    void Finalize() override {
        if (!fFinalized) fLog.finalized.push_back(fId);
        fFinalized = true;
    }
    const char* Name() const override { return ogl::RuntimeName(typeid(*this)); }
    void Dump() const override {}

private:
    Log& fLog;
    int fId;
    bool fFinalized = false;
};

// A pooled object with a size; serves requests of at most its size.
struct SizeKey {
    long long size = 1;
};

Log* gPoolLog = nullptr;
int gNextId = 0;

class Sized : public ogl::Resource {
public:
    explicit Sized(const SizeKey& key) : fSize(key.size), fId(gNextId++) {
        if (key.size < 0) throw std::invalid_argument("negative size");
    }
    ~Sized() override {
        if (gPoolLog) gPoolLog->destroyed.push_back(fId);
    }
    void Finalize() override {}
    const char* Name() const override { return "Sized"; }
    void Dump() const override {}
    long long PoolSize() const { return fSize; }
    bool Serves(const SizeKey& key) const { return fSize >= key.size; }
    int Id() const { return fId; }

private:
    long long fSize;
    int fId;
};

// Each test runs its pool work on a fresh thread, so that it gets fresh
// factories of its own.
template <class F>
void OnNewThread(F f) {
    std::thread t(f);
    t.join();
}

}  // namespace

TEST(GlResource, ThreadListsNewestFirst) {
    OnNewThread([] {
        Log log;
        EXPECT_EQ(ogl::Resource::Newest(), nullptr);
        auto* a = new Probe(log, 1);
        auto* b = new Probe(log, 2);
        auto* c = new Probe(log, 3);
        EXPECT_EQ(ogl::Resource::Newest(), c);
        EXPECT_EQ(c->Older(), b);
        EXPECT_EQ(b->Older(), a);
        delete c;  // the newest goes: the next older becomes the newest
        EXPECT_EQ(ogl::Resource::Newest(), b);
        auto* d = new Probe(log, 4);
        delete b;  // one in the middle: its neighbours join
        EXPECT_EQ(d->Older(), a);
        ogl::Resource::ThreadFinalize();
        EXPECT_EQ(log.finalized, (std::vector<int>{4, 1}));
        EXPECT_EQ(ogl::Resource::Newest(), nullptr);
        // Finalised resources destroyed later leave the new list alone.
        auto* e = new Probe(log, 5);
        delete d;
        delete a;
        EXPECT_EQ(ogl::Resource::Newest(), e);
        EXPECT_EQ(e->Older(), nullptr);
        delete e;
        EXPECT_EQ(log.destroyed, (std::vector<int>{3, 2, 4, 1, 5}));
    });
}

TEST(GlResource, ListsArePerThread) {
    Log log;
    Probe* mine = nullptr;
    OnNewThread([&] { mine = new Probe(log, 1); });
    OnNewThread([&] {
        EXPECT_EQ(ogl::Resource::Newest(), nullptr);
        ogl::Resource::ThreadFinalize();  // nothing of the other thread
    });
    EXPECT_TRUE(log.finalized.empty());
    delete mine;
}

namespace {
class Frame : public Sized {
public:
    explicit Frame(const ogl::SimpleKey&) : Sized(SizeKey{1}) {}
    bool Serves(const ogl::SimpleKey&) const { return true; }
};
using FramePool = ogl::ResourceFactory<ogl::SimpleKey, Frame, ogl::kFrameBufferPoolLimit>;
}  // namespace

TEST(GlResourcePool, FrameBufferCountLimit) {
    EXPECT_EQ(ogl::kFrameBufferPoolLimit, 32);
    EXPECT_EQ(ogl::kMemoryBufferPoolLimit, 134217728);
    EXPECT_EQ(ogl::kRenderBufferPoolLimit, 167804928);
    EXPECT_EQ(ogl::kTextureBufferPoolLimit, 402653184);
    OnNewThread([] {
        Log log;
        gPoolLog = &log;
        FramePool* pool = FramePool::GetThreadFactory();
        EXPECT_EQ(pool, FramePool::GetThreadFactory());
        std::vector<Frame*> frames;
        for (int i = 0; i < 33; ++i) frames.push_back(pool->Acquire());
        EXPECT_EQ(pool->InUse(), 33);
        EXPECT_EQ(pool->Allocated(), 33);
        int firstId = frames[0]->Id();
        for (Frame* f : frames) pool->Recycle(f);
        // The first one returned went; 32 stay.
        EXPECT_EQ(log.destroyed, std::vector<int>{firstId});
        EXPECT_EQ(pool->PooledTotal(), 32);
        EXPECT_EQ(pool->PooledCount(), 32u);
        EXPECT_EQ(pool->InUse(), 0);
        EXPECT_EQ(pool->Allocated(), 32);
        EXPECT_EQ(pool->Peak(), 33);
        // The next request gets the one returned last.
        EXPECT_EQ(pool->Acquire(), frames[32]);
        pool->Recycle(frames[32]);
        ogl::Resource::ThreadFinalize();
        EXPECT_EQ(log.destroyed.size(), 33u);
        EXPECT_EQ(pool->PooledTotal(), 0);
        gPoolLog = nullptr;
    });
}

using TestPool = ogl::ResourceFactory<SizeKey, Sized, 100>;

TEST(GlResourcePool, FirstThatServesAndTrimmingFromTheOldEnd) {
    OnNewThread([] {
        Log log;
        gPoolLog = &log;
        TestPool* pool = TestPool::GetThreadFactory();
        // A failing constructor leaves the counters alone.
        EXPECT_THROW(pool->Acquire(SizeKey{-1}), std::invalid_argument);
        EXPECT_EQ(pool->Allocated(), 0);
        EXPECT_EQ(pool->InUse(), 0);
        Sized* a = pool->Acquire(SizeKey{40});
        Sized* b = pool->Acquire(SizeKey{60});
        pool->Recycle(b);  // older
        pool->Recycle(a);  // returned last
        EXPECT_EQ(pool->PooledTotal(), 100);  // exactly the limit: nothing destroyed
        EXPECT_TRUE(log.destroyed.empty());
        // The first that serves from the front, not the closest in size.
        EXPECT_EQ(pool->Acquire(SizeKey{30}), a);
        EXPECT_EQ(pool->InUse(), 40);
        pool->Recycle(a);
        // Nothing serves: a new one, the pool unchanged.
        Sized* c = pool->Acquire(SizeKey{70});
        EXPECT_NE(c, a);
        EXPECT_NE(c, b);
        EXPECT_EQ(pool->PooledCount(), 2u);
        // Returning 70 to a pool of 100 trims from the oldest end: b (60),
        // then a (40), until the total is within the limit.
        int aId = a->Id(), bId = b->Id();
        pool->Recycle(c);
        EXPECT_EQ(log.destroyed, (std::vector<int>{bId, aId}));
        EXPECT_EQ(pool->PooledTotal(), 70);
        EXPECT_EQ(pool->PooledCount(), 1u);
        // An object larger than the limit alone goes right after all older ones.
        Sized* big = pool->Acquire(SizeKey{150});
        pool->Recycle(big);
        EXPECT_EQ(pool->PooledTotal(), 0);
        EXPECT_EQ(pool->PooledCount(), 0u);
        EXPECT_EQ(log.destroyed.size(), 4u);
        EXPECT_EQ(pool->Allocated(), 0);
        pool->Recycle(nullptr);
        pool->Release(nullptr);
        EXPECT_EQ(pool->PooledTotal(), 0);
        ogl::Resource::ThreadFinalize();
        gPoolLog = nullptr;
    });
}

TEST(GlResourcePool, ReleaseAfterFinalizeDestroysTheObject) {
    OnNewThread([] {
        Log log;
        gPoolLog = &log;
        TestPool* pool = TestPool::GetThreadFactory();
        Sized* a = pool->Acquire(SizeKey{10});
        Sized* b = pool->Acquire(SizeKey{10});
        int aId = a->Id();
        pool->Recycle(a);
        ogl::Resource::ThreadFinalize();  // the pool is one of the thread's resources
        EXPECT_TRUE(pool->IsFinalized());
        EXPECT_EQ(log.destroyed, std::vector<int>{aId});
        // A return to the finalised pool is destroyed, neither pooled nor lost.
        int bId = b->Id();
        pool->Recycle(b);
        EXPECT_EQ(log.destroyed.back(), bId);
        EXPECT_EQ(pool->PooledTotal(), 0);
        EXPECT_EQ(pool->Allocated(), 0);
        // The next Acquire makes the pool active again.
        Sized* c = pool->Acquire(SizeKey{5});
        EXPECT_FALSE(pool->IsFinalized());
        pool->Recycle(c);
        EXPECT_EQ(pool->PooledCount(), 1u);
        pool->Purge();
        EXPECT_EQ(pool->PooledCount(), 0u);
        EXPECT_FALSE(pool->IsFinalized());
        gPoolLog = nullptr;
    });
}

TEST(GlResourcePool, PoolsArePerThread) {
    TestPool* first = nullptr;
    Sized* returned = nullptr;
    OnNewThread([&] {
        first = TestPool::GetThreadFactory();
        returned = first->Acquire(SizeKey{1});
        first->Recycle(returned);
    });
    OnNewThread([&] {
        TestPool* second = TestPool::GetThreadFactory();
        EXPECT_NE(second, first);
        Sized* got = second->Acquire(SizeKey{1});
        EXPECT_NE(got, returned);
        delete got;
    });
}

TEST(GlMemoryPool, FirstServingBlockAndOversizedReturns) {
    OnNewThread([] {
        constexpr int kMiB = 1 << 20;
        ogl::MemoryBufferFactory* pool = ogl::ThreadMemoryBufferFactory();
        EXPECT_EQ(pool, ogl::MemoryBufferFactory::GetThreadFactory());
        ogl::MemoryBuffer* four = pool->Acquire(ogl::MemoryKey(4 * kMiB));
        ogl::MemoryBuffer* eight = pool->Acquire(ogl::MemoryKey(8 * kMiB));
        EXPECT_EQ(four->GetSize(), 4 * kMiB);
        ASSERT_NE(four->GetData(), nullptr);
        pool->Recycle(four);
        pool->Recycle(eight);
        long long inUse = pool->InUse();
        ogl::MemoryBuffer* got = pool->Acquire(ogl::MemoryKey(3 * kMiB));
        EXPECT_EQ(got, eight);
        EXPECT_EQ(pool->InUse() - inUse, 8 * kMiB);
        pool->Recycle(got);
        pool->Purge();

        // 100 MiB pooled, then a 200 MiB block returned: everything goes.
        ogl::MemoryBuffer* hundred = pool->Acquire(ogl::MemoryKey(100 * kMiB));
        ogl::MemoryBuffer* twoHundred = pool->Acquire(ogl::MemoryKey(200 * kMiB));
        pool->Recycle(hundred);
        EXPECT_EQ(pool->PooledTotal(), 100 * kMiB);
        pool->Recycle(twoHundred);
        EXPECT_EQ(pool->PooledTotal(), 0);
        EXPECT_EQ(pool->PooledCount(), 0u);

        // Finalize frees a block early and keeps the object.
        ogl::MemoryBuffer block(ogl::MemoryKey(16));
        block.Finalize();
        EXPECT_EQ(block.GetData(), nullptr);
        block.Finalize();
        ogl::Resource::ThreadFinalize();
    });
}
}  // namespace ResourcePoolTests
