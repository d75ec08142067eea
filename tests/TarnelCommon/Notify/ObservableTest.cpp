#include "Notify/Observable.h"
#include "Notify/Observer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using Tarnel::Observable;
using Tarnel::Observer;

namespace
{
// Records the kinds it is told, in order, into a log shared by all recorders
// of a test, so the order across observers shows too.
struct Call
{
    int who;
    unsigned kind;
    bool operator==(const Call& o) const { return who == o.who && kind == o.kind; }
};

class Recorder : public Observer
{
public:
    Recorder(int who, std::vector<Call>& log) : m_who(who), m_log(log) {}
    void notify(unsigned kind) override
    {
        m_log.push_back({m_who, kind});
        if (m_onNotify) m_onNotify();
    }
    int m_who;
    std::vector<Call>& m_log;
    std::function<void()> m_onNotify;
};
} // namespace

TEST(Observable, AddingTwiceKeepsOneEntryAndNotifiesOnce)
{
    std::vector<Call> log;
    Recorder a(1, log);
    Observable subject(0x10000);
    EXPECT_TRUE(subject.addObserver(&a));
    EXPECT_TRUE(subject.addObserver(&a));
    EXPECT_EQ(subject.getObserverCount(), 1u);
    subject.notify(5);
    EXPECT_EQ(log, (std::vector<Call>{{1, 5}}));
}

TEST(Observable, RemovingTheFirstMovesTheLastIntoItsPlace)
{
    std::vector<Call> log;
    Recorder a(1, log), b(2, log), c(3, log), stranger(4, log);
    Observable subject;
    subject.addObserver(&a);
    subject.addObserver(&b);
    subject.addObserver(&c);
    subject.deleteObserver(&stranger); // not registered: nothing changes
    EXPECT_EQ(subject.getObserverCount(), 3u);
    subject.deleteObserver(&a);
    ASSERT_EQ(subject.getObserverCount(), 2u);
    EXPECT_EQ(subject.getObserver(0), &c);
    EXPECT_EQ(subject.getObserver(1), &b);
    subject.notify(7);
    EXPECT_EQ(log, (std::vector<Call>{{3, 7}, {2, 7}}));
}

TEST(Observable, DefaultChangeKindReplacesTheWildcard)
{
    struct Case
    {
        unsigned defaultKind;
        unsigned sent;
        std::vector<Call> expected;
    };
    const Case cases[] = {
        {0x20000, 0xffffffffu, {{1, 0x20000}}}, // wildcard becomes the default kind
        {0x20000, 128, {{1, 128}}},             // an explicit kind passes unchanged
        {0xffffffffu, 0xffffffffu, {}},         // no default kind: nobody is called
        {0xffffffffu, 0, {{1, 0}}},             // kind 0 is a kind like any other
    };
    for (const Case& c : cases)
    {
        std::vector<Call> log;
        Recorder a(1, log);
        Observable subject(c.defaultKind);
        subject.addObserver(&a);
        subject.notify(c.sent);
        EXPECT_EQ(log, c.expected) << "default " << c.defaultKind << " sent " << c.sent;
    }
}

TEST(Observable, ObserversChangingTheListDuringNotificationAreFollowed)
{
    std::vector<Call> log;
    Recorder a(1, log), b(2, log), c(3, log), late(4, log);
    Observable subject;
    subject.addObserver(&a);
    subject.addObserver(&b);
    subject.addObserver(&c);
    // a appends a fourth observer; b then removes itself, which moves that
    // fourth one into b's place, behind the walk. The walk reads the shorter
    // length again and ends after c.
    a.m_onNotify = [&] { subject.addObserver(&late); };
    b.m_onNotify = [&] { subject.deleteObserver(&b); };
    subject.notify(9);
    EXPECT_EQ(log, (std::vector<Call>{{1, 9}, {2, 9}, {3, 9}}));
    EXPECT_EQ(subject.getObserverCount(), 3u);

    // An observer appended during the walk is told in the same round.
    log.clear();
    Recorder last(5, log);
    a.m_onNotify = [&] { subject.addObserver(&last); };
    subject.notify(1);
    EXPECT_EQ(log, (std::vector<Call>{{1, 1}, {4, 1}, {3, 1}, {5, 1}}));
}

TEST(Observable, BaseObserverIgnoresNotifications)
{
    Observer plain;
    Observable subject(3);
    subject.addObserver(&plain);
    subject.notify(0xffffffffu); // reaches Observer::notify, which does nothing
    EXPECT_EQ(subject.getObserverCount(), 1u);
    EXPECT_TRUE(subject.addObserver(nullptr));
    EXPECT_EQ(subject.getObserverCount(), 1u);
}

TEST(Observable, CopiesAreNewNodesWithTheSameObservers)
{
    std::vector<Call> log;
    Recorder a(1, log);
    Observable original(0x80, "camera");
    original.setType(2);
    original.addObserver(&a);
    original.addReference(); // two owners

    Observable copy(original);
    EXPECT_NE(copy.getId(), original.getId());
    EXPECT_EQ(copy.getRefCount(), 0);
    EXPECT_EQ(copy.getType(), 2);
    EXPECT_STREQ(copy.getName(), "camera");
    EXPECT_EQ(copy.getDefaultChangeKind(), 0x80u);
    copy.notify(0xffffffffu);
    EXPECT_EQ(log, (std::vector<Call>{{1, 0x80}}));

    // The copy's list is its own.
    copy.deleteObserver(&a);
    EXPECT_EQ(original.getObserverCount(), 1u);

    Observable target;
    target.addReference();
    const int idBefore = target.getId();
    target = original;
    EXPECT_NE(target.getId(), idBefore);
    EXPECT_NE(target.getId(), original.getId());
    EXPECT_EQ(target.getRefCount(), 1); // its owners are not forgotten
    EXPECT_STREQ(target.getName(), "camera");
    EXPECT_EQ(target.getObserverCount(), 1u);
    original.removeReference();
    target.removeReference();
}

TEST(Observable, OverlongNamesBecomeTheLengthErrorText)
{
    const std::string longName(256, 'n');
    Observable named(1, longName.c_str());
    EXPECT_STREQ(named.getName(), "NAME_LENGTH_ERROR");
    const std::string fits(255, 'n');
    Observable fitting(1, fits.c_str());
    EXPECT_EQ(std::string(fitting.getName()), fits);
}
