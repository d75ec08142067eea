/*
 * Covers the lifetime and identity rules of the node classes: when a release destroys an object,
 * how ids and names are assigned, and which bytes a node writes to a stream. Tracked makes
 * destruction visible through a counter outside the object, and VectorStream keeps a record in
 * memory so that its bytes can be compared. Ids come from a counter shared by the whole program,
 * so tests compare them with a value read just before.
 */
#include "Base/Lock.h"
#include "Base/Node.h"
#include "Serialization/SerializableNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Tarnel;

namespace
{
class Tracked : public ReferencedObject
{
public:
    explicit Tracked(int* destroyed) : m_destroyed(destroyed) {}
    // Counts through a pointer, because the object is gone when the test looks; the counter has to
    // outlive it.
    ~Tracked() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

// A byte stream over a vector, enough to carry a node's record.
class VectorStream : public StreamBase
{
public:
    // Rewinds reading only; the bytes stay, and write appends at the end wherever the read
    // position is.
    void reset() override { m_pos = 0; }
    void write(const void* data, unsigned long long bytes) override
    {
        const auto* p = static_cast<const unsigned char*>(data);
        m_bytes.insert(m_bytes.end(), p, p + bytes);
    }
    void read(void* data, unsigned long long bytes) override
    {
        // On an overrun the assertion records a failure and returns, leaving the destination
        // untouched.
        ASSERT_LE(m_pos + bytes, m_bytes.size());
        std::memcpy(data, m_bytes.data() + m_pos, bytes);
        m_pos += bytes;
    }
    unsigned long long getSize() const override { return m_bytes.size(); }
    StreamBase* clone() const override { return new VectorStream(); }

    std::vector<unsigned char> m_bytes;
    size_t m_pos = 0;
};
} // namespace

TEST(ReferencedObjectTest, TheLastReleaseDestroys)
{
    int destroyed = 0;
    Tracked* t = new Tracked(&destroyed);
    // The count holds the owners beyond the first: a new object shows 0 and already has one owner,
    // so two added references take three releases.
    EXPECT_EQ(t->getRefCount(), 0);
    t->addReference();
    t->addReference();
    EXPECT_EQ(t->getRefCount(), 2);
    t->removeReference();
    t->removeReference();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(t->getRefCount(), 0);
    t->removeReference();
    EXPECT_EQ(destroyed, 1);
    // Each reference operation must have given the global lock back.
    EXPECT_EQ(Lock::s_lock.load(), 0);
}

TEST(ReferencedObjectTest, ConcurrentOwnersKeepTheCountExact)
{
    int destroyed = 0;
    Tracked* t = new Tracked(&destroyed);
    constexpr int kThreads = 8, kRounds = 20000;
    // Taken in advance because each round below is a net loss of one: 8 * 20000 = 160000
    // references fall to exactly 0, never lower, so no thread destroys the object early.
    for (int i = 0; i < kThreads * kRounds; ++i) t->addReference();
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([t] {
            for (int r = 0; r < kRounds; ++r)
            {
                t->addReference();
                t->removeReference();
                t->removeReference();
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(t->getRefCount(), 0);
    t->removeReference();
    EXPECT_EQ(destroyed, 1);
}

TEST(ReferencedObjectTest, ACopyHasASingleOwner)
{
    int destroyed = 0;
    Tracked a(&destroyed);
    // Gives the source a count of 1, so that a copied count would show. Neither object is
    // released, as both live on the stack.
    a.addReference();
    Tracked b(a);
    EXPECT_EQ(b.getRefCount(), 0);
}

TEST(NodeTest, IdsComeFromTheSharedCounter)
{
    const int32_t next = Node::s_nodeCount.load();
    Node a;
    Node b("named");
    EXPECT_EQ(a.getId(), next);
    EXPECT_EQ(b.getId(), next + 1);
    EXPECT_EQ(Node::s_nodeCount.load(), next + 2);
    EXPECT_STREQ(a.getName(), "");
    EXPECT_STREQ(b.getName(), "named");
    EXPECT_EQ(a.compile(), 0);
    // Still true after compile, which does not clear the need in the base class.
    EXPECT_TRUE(a.needCompile());
    Node c(b);
    EXPECT_EQ(c.getId(), next + 2);
    EXPECT_STREQ(c.getName(), "named");
}

TEST(NodeTest, NamesAreBoundedBy256Bytes)
{
    const struct
    {
        // The terminator takes one of the 256 bytes, so 255 characters fit. A longer name is
        // replaced as a whole, not cut.
        size_t length;
        bool fits;
    } cases[] = {{0, true}, {255, true}, {256, false}, {5000, false}};
    for (const auto& c : cases)
    {
        Node n;
        const std::string name(c.length, 'n');
        n.setName(name.c_str());
        EXPECT_EQ(std::string(n.getName()), c.fits ? name : "NAME_LENGTH_ERROR") << c.length;
    }
    Node n("keep");
    n.setName(nullptr);
    EXPECT_STREQ(n.getName(), "");
}

TEST(SerializableNodeTest, TheBaseRecordIsKindAndTheWholeNameField)
{
    SerializableNode a("first name that is long");
    // The shorter name comes second so that remains of the first can follow its terminator.
    a.setName("short");
    a.setType(5);
    VectorStream stream;
    a.serialize(stream);
    // 4 bytes of kind and 256 of name; the id is not part of the record, so b keeps its own.
    ASSERT_EQ(stream.getSize(), 260u);
    int32_t kind;
    std::memcpy(&kind, stream.m_bytes.data(), 4);
    EXPECT_EQ(kind, 5);
    // The field goes out as stored, bytes after the terminator included.
    EXPECT_EQ(std::memcmp(stream.m_bytes.data() + 4, a.m_name, 256), 0);

    SerializableNode b;
    // Needs no reset: writing did not move the read position, which is still 0.
    b.deserialize(stream, 13);
    EXPECT_EQ(b.getType(), 5);
    EXPECT_EQ(std::memcmp(b.m_name, a.m_name, 256), 0);
    EXPECT_NE(b.getId(), a.getId());
    b.fixPointer(nullptr);
}
