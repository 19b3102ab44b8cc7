#include "lvplat/PropertyList.h"

#include "lvplat/Clock.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using lv::plist::Array;
using lv::plist::Data;
using lv::plist::Date;
using lv::plist::Dict;
using lv::plist::Value;

struct RoundTripCase
{
    const char* name;
    Value value;
    const char* xml;  // how the value must appear in the written text ("" to skip)
};

std::vector<RoundTripCase> roundTripCases()
{
    return {
        {"negative", Value(-5), "<integer>-5</integer>"},
        {"minus_one", Value(-1), "<integer>-1</integer>"},
        {"eight_bit", Value(0xFF), "<integer>255</integer>"},
        {"uint32_max", Value(4294967295u), "<integer>4294967295</integer>"},
        {"int64_min", Value(std::numeric_limits<long long>::min()),
         "<integer>-9223372036854775808</integer>"},
        {"zero", Value(0), "<integer>0</integer>"},
        {"real_tenth", Value(0.1), ""},
        {"real_negative", Value(-1234567.891011), ""},
        {"real_huge", Value(1e300), ""},
        {"real_whole", Value(3.0), ""},
        {"true", Value(true), "<true/>"},
        {"false", Value(false), "<false/>"},
        {"xml_specials", Value("a<b>&c \"q\" 'a' ]]>"), "a&lt;b&gt;&amp;c"},
        {"non_ascii", Value("\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"), "\xc3\xa9t\xc3\xa9"},
        {"empty_string", Value(""), ""},
        {"data", Value(Data{0x00, 0x01, 0x02, 0xFF}), "AAEC/w=="},
        {"date", Value(Date{600000000}), "<date>2020-01-06T10:40:00Z</date>"},
        {"date_before_2001", Value(Date{-100}), "<date>2000-12-31T23:58:20Z</date>"},
        {"nested",
         Value(Dict{{"list", Array{Value(1), Value("two"), Value(Dict{})}},
                    {"inner", Dict{{"k", Value(-7)}, {"d", Data{}}}},
                    {"empty", Array{}}}),
         "<key>inner</key>"},
    };
}

TEST(PropertyList, ValuesSurviveWriteAndReadBack)
{
    lv::test::TempHome home;
    const fs::path file = home.root() / "round.plist";
    for (const RoundTripCase& c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        const Value wrapped(Dict{{"v", c.value}});
        std::string xml;
        ASSERT_EQ(0, lv::plist::toXml(wrapped, &xml));
        EXPECT_NE(std::string::npos, xml.find(c.xml)) << xml;
        EXPECT_NE(std::string::npos, xml.find("<!DOCTYPE plist PUBLIC"));

        ASSERT_EQ(0, lv::plist::writeFile(file, wrapped));
        Value back;
        ASSERT_EQ(0, lv::plist::readFile(file, &back));
        EXPECT_EQ(wrapped, back) << xml;

        // Written again, the text is the same: nothing drifts from one save to the next.
        std::string again;
        ASSERT_EQ(0, lv::plist::toXml(back, &again));
        EXPECT_EQ(xml, again);
    }
    struct stat st
    {
    };
    ASSERT_EQ(0, ::stat(file.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST(PropertyList, ReadsAHandWrittenFile)
{
    const char* text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n"
        "  <!-- settings <array> in a comment do not count -->\n"
        "  <key>Device Type</key><integer>-1</integer>\n"
        "  <key>Name &amp; more</key><string>x &#x263A; &lt;</string>\n"
        "  <key>Rate</key><real>2.5</real>\n"
        "  <key>When</key><date>2001-01-01T00:01:00Z</date>\n"
        "</dict>\n</plist>\n";
    Value v;
    ASSERT_EQ(0, lv::plist::parseXml(text, &v));
    std::int32_t n = 0;
    ASSERT_NE(nullptr, v.find("Device Type"));
    EXPECT_TRUE(v.find("Device Type")->toInt32(&n));
    EXPECT_EQ(-1, n);
    ASSERT_NE(nullptr, v.find("Name & more"));
    EXPECT_EQ("x \xe2\x98\xba <", *v.find("Name & more")->asString());
    EXPECT_EQ(2.5, *v.find("Rate")->asReal());
    EXPECT_EQ(Date{60}, *v.find("When")->asDate());
    EXPECT_EQ(nullptr, v.find("Missing"));
    EXPECT_EQ(nullptr, Value(3).find("Rate"));
}

TEST(PropertyList, MalformedTextIsRefusedWithoutCrashing)
{
    const char* kBad[] = {
        "",
        "garbage",
        "<html><body/></html>",
        "<plist></plist>",
        "<plist><dict><key>a</key>",
        "<plist><dict><integer>1</integer></dict></plist>",
        "<plist><string>a</plist>",
        "<plist><foo/></plist>",
    };
    for (const char* text : kBad) {
        SCOPED_TRACE(text);
        Value v(1);
        EXPECT_EQ(-4960, lv::plist::parseXml(text, &v));
        EXPECT_TRUE(v.isNull());
    }

    // Every prefix of a good file either parses completely or is refused.
    std::string good;
    ASSERT_EQ(
        0, lv::plist::toXml(Value(Dict{{"a", Array{Value(-1), Value("x"), Value(Data{1, 2, 3})}}}),
                            &good));
    for (std::size_t n = 0; n < good.size(); ++n) {
        Value v;
        const std::int32_t rc = lv::plist::parseXml(std::string_view(good).substr(0, n), &v);
        EXPECT_TRUE(rc == -4960 || rc == 0) << n;
        EXPECT_EQ(rc != 0, v.isNull()) << n;
    }

    // Deep nesting would overflow the parser's stack; it is refused before parsing.
    std::string deep = "<plist>";
    for (int i = 0; i < 100000; ++i) {
        deep += "<array>";
    }
    for (int i = 0; i < 100000; ++i) {
        deep += "</array>";
    }
    deep += "</plist>";
    Value v;
    EXPECT_EQ(-4960, lv::plist::parseXml(deep, &v));
    EXPECT_EQ(-50, lv::plist::parseXml("<plist><true/></plist>", nullptr));
}

// Texts that would make libplist abort or overflow its stack are refused before it sees
// them; the same constructs in harmless amounts still read.
TEST(PropertyList, HostileTextIsRefusedBeforeTheParserSeesIt)
{
    using namespace std::string_literals;
    const std::string kNul[] = {
        "<plist><string>a\0b</string></plist>"s,
        "<plist><dict><key>a\0b</key><true/></dict></plist>"s,
        "<plist><string><![CDATA[a\0b]]></string></plist>"s,
        "<plist><array>\0<true/></array></plist>"s,
    };
    for (const std::string& text : kNul) {
        SCOPED_TRACE(text.size());
        Value v(1);
        EXPECT_EQ(-4960, lv::plist::parseXml(text, &v));
        EXPECT_TRUE(v.isNull());
    }

    // Each wrapper hides `deep` nested arrays from a counter that reads the text
    // differently from the parser: single quotes (plain characters to the parser), closing
    // tags inside a DOCTYPE's or a processing instruction's double quotes, an internal
    // DOCTYPE subset.
    struct Wrapper
    {
        const char* name;
        const char* head;
        const char* tail;
    };
    const Wrapper kWrappers[] = {
        {"single_quoted_attribute", "<plist><array a='>", "'></array></plist>"},
        {"doctype_quotes", "<plist><array><!DOCTYPE x \"</array></array>\"><array>",
         "</array></array></plist>"},
        {"instruction_quotes", "<plist><array><?x \"?></array></array>\" ?><array>",
         "</array></array></plist>"},
        {"doctype_subset", "<!DOCTYPE plist [ <!ENTITY e \"x\"> ]><plist><array>",
         "</array></plist>"},
    };
    for (const Wrapper& w : kWrappers) {
        SCOPED_TRACE(w.name);
        const auto wrap = [&](int levels, bool closed) {
            std::string text = w.head;
            for (int k = 0; k < levels; ++k) {
                text += "<array>";
            }
            for (int k = 0; closed && k < levels; ++k) {
                text += "</array>";
            }
            return text + w.tail;
        };
        Value v(1);
        EXPECT_EQ(-4960, lv::plist::parseXml(wrap(200000, false), &v));
        EXPECT_EQ(-4960, lv::plist::parseXml(wrap(200000, true), &v));
        EXPECT_TRUE(v.isNull());
    }

    // harmless amounts of the same constructs, and zero padding after the last tag
    const std::string kGood[] = {
        "<plist version=\"1.0\"><array a=\">\"><true/></array></plist>"s,
        "<!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" \"x.dtd\"><plist><true/></plist>"s,
        "<?xml version=\"1.0\"?><plist><array><!-- <array> --><true/></array></plist>"s,
        "<plist><true/></plist>\n\0\0\0\0"s,
    };
    for (const std::string& text : kGood) {
        SCOPED_TRACE(text);
        Value v;
        EXPECT_EQ(0, lv::plist::parseXml(text, &v));
        EXPECT_FALSE(v.isNull());
    }
    std::string limit = "<plist>";
    for (int k = 0; k < 255; ++k) {
        limit += "<array>";
    }
    for (int k = 0; k < 255; ++k) {
        limit += "</array>";
    }
    Value v;
    EXPECT_EQ(0, lv::plist::parseXml(limit + "</plist>", &v));
    EXPECT_EQ(-4960,
              lv::plist::parseXml("<plist><array>" + limit.substr(7) + "</array></plist>", &v));
}

TEST(PropertyList, FileProblemsGiveTheirCodes)
{
    lv::test::TempHome home;
    Value v(1);
    EXPECT_EQ(-43, lv::plist::readFile(home.root() / "missing.plist", &v));
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(-43, lv::plist::readFile(home.root() / "missing/x.plist", &v));
    EXPECT_EQ(-4960, lv::plist::readFile(home.root(), &v));  // a folder
    std::ofstream(home.root() / "bin.plist") << "bplist00\xd1\x01\x02";
    EXPECT_EQ(-4960, lv::plist::readFile(home.root() / "bin.plist", &v));
    std::ofstream(home.root() / "cut.plist") << "<?xml version=\"1.0\"?><plist><dict><key>a";
    EXPECT_EQ(-4960, lv::plist::readFile(home.root() / "cut.plist", &v));
    EXPECT_EQ(-50, lv::plist::readFile(home.root() / "cut.plist", nullptr));

    EXPECT_EQ(-43, lv::plist::writeFile(home.root() / "missing/x.plist", Value(Dict{})));
    EXPECT_EQ(-50, lv::plist::writeFile(home.root() / "null.plist", Value()));
    EXPECT_EQ(-50, lv::plist::writeFile(home.root() / "date.plist", Value(Date{1e12})));
    EXPECT_FALSE(fs::exists(home.root() / "null.plist"));

    if (::geteuid() != 0) {
        const fs::path locked = home.root() / "locked.plist";
        ASSERT_EQ(0, lv::plist::writeFile(locked, Value(Dict{})));
        ::chmod(locked.c_str(), 0);
        EXPECT_EQ(-4960, lv::plist::readFile(locked, &v));
    }
}

// Whatever stands at a settings file's name and cannot be read as settings is set aside as
// it stands before the new settings are written; nothing the user had is written over.
TEST(PropertyList, SettingsThatCannotBeReadAreSetAsideBeforeAWrite)
{
    lv::test::TempHome home;
    lv::test::ManualClock clock;  // a file cut short is waited for on it
    lv::test::ScopedClock scoped(clock);
    lv::plist::forgetSettingsFilesForTesting();
    struct Case
    {
        const char* name;
        std::string content;  // the damaged file's bytes; unused for the special kinds
        enum Kind
        {
            Bytes,
            Fifo,
            LinkToDevice,
        } kind = Bytes;
    };
    const std::string good =
        "<?xml version=\"1.0\"?><plist><dict><key>Profile</key>"
        "<string>mine</string></dict></plist>";
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"garbage", std::string("\x00\xff\x13garbage\n", 11)},
        {"array_root", "<plist><array><string>mine</string></array></plist>"},
        {"binary", "bplist00\xd1\x01\x02"},
        {"huge", "<plist><dict>" + std::string((64u << 20) + 1, ' ') + "</dict></plist>"},
        {"fifo", "", Case::Fifo},
        {"link_to_dev_zero", "", Case::LinkToDevice},
    };
    const Value written(Dict{{"Written", Value(1)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = home.root() / (std::string(c.name) + ".plist");
        const fs::path bak = file.string() + ".bak";
        switch (c.kind) {
            case Case::Bytes:
                std::ofstream(file, std::ios::binary) << c.content;
                break;
            case Case::Fifo:
                ASSERT_EQ(0, ::mkfifo(file.c_str(), 0600));
                break;
            case Case::LinkToDevice:
                fs::create_symlink("/dev/zero", file);
                break;
        }
        ASSERT_EQ(0, lv::plist::writeSettingsFile(file, written));
        Value back;
        ASSERT_EQ(0, lv::plist::readFile(file, &back));
        EXPECT_EQ(written, back);
        switch (c.kind) {
            case Case::Bytes: {
                std::ifstream in(bak, std::ios::binary);
                const std::string kept((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
                EXPECT_TRUE(kept == c.content) << "the kept file differs";
                break;
            }
            case Case::Fifo:
                EXPECT_TRUE(fs::is_fifo(fs::symlink_status(bak)));
                break;
            case Case::LinkToDevice:
                EXPECT_EQ(fs::path("/dev/zero"), fs::read_symlink(bak));
                break;
        }
    }

    // a readable file is written over; an earlier kept file is never replaced; the file
    // this process wrote itself is not kept again
    const fs::path file = home.root() / "twice.plist";
    ASSERT_EQ(0, lv::plist::writeFile(file, Value(Dict{{"Old", Value(1)}})));
    ASSERT_EQ(0, lv::plist::writeSettingsFile(file, written));
    EXPECT_FALSE(fs::exists(file.string() + ".bak"));
    std::ofstream(file) << "first damage";
    std::ofstream(file.string() + ".bak") << "kept before";
    ASSERT_EQ(0, lv::plist::writeSettingsFile(file, written));
    fs::path kept;
    ASSERT_EQ(0, lv::plist::setAsideSettingsFile(file, lv::plist::SetAside::Copy, &kept));
    EXPECT_TRUE(kept.empty());  // this process's own write
    std::ifstream earlier(file.string() + ".bak");
    EXPECT_EQ("kept before", std::string((std::istreambuf_iterator<char>(earlier)),
                                         std::istreambuf_iterator<char>()));
    std::ifstream second(file.string() + ".bak.1");
    EXPECT_EQ("first damage", std::string((std::istreambuf_iterator<char>(second)),
                                          std::istreambuf_iterator<char>()));
}

Value readBackSettings(const fs::path& p)
{
    Value v;
    EXPECT_EQ(0, lv::plist::readFile(p, &v)) << p;
    return v;
}

// Another program writing a settings file in place (truncate, then write) finishes its
// write while a settings reader waits: its sleep on the process's clock is where the other
// program's write lands.
class InPlaceWriterClock final : public lv::Clock
{
public:
    InPlaceWriterClock(fs::path file, std::string whole)
        : m_file(std::move(file)), m_whole(std::move(whole))
    {
    }
    WallTime wallNow() const override { return {}; }
    std::chrono::nanoseconds monotonicNow() const override { return m_now; }
    void sleepFor(std::chrono::nanoseconds d) override
    {
        m_now += d;
        if (++m_sleeps == m_finishAt) {
            std::ofstream(m_file, std::ios::binary) << m_whole;
        } else if (m_busy) {  // another part written, never more than half
            std::ofstream(m_file, std::ios::binary)
                << m_whole.substr(0, 1 + m_sleeps % (m_whole.size() / 2));
        }
    }
    int m_finishAt = 1;  // the sleep after which the file is whole again (0: never)
    bool m_busy = false;
    int m_sleeps = 0;

private:
    std::chrono::nanoseconds m_now{};
    fs::path m_file;
    std::string m_whole;
};

TEST(PropertyList, ASettingsWriteNeverStartsFromAFailedRead)
{
    lv::test::TempHome home;
    lv::plist::forgetSettingsFilesForTesting();
    const fs::path file = home.root() / "domain.plist";
    const Dict user{{"Profiles", Array{Value("Office"), Value("Home")}}, {"Resolution", 3}};
    std::string whole;
    ASSERT_EQ(0, lv::plist::toXml(Value(user), &whole));
    const std::string half = whole.substr(0, whole.size() / 2);
    const auto addMine = [](Dict& d) {
        d.insert_or_assign("Mine", Value(1));
        return true;
    };
    Dict withMine = user;
    withMine.insert_or_assign("Mine", Value(1));
    const auto text = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    // the other program finishes while the reader waits: the read, and a change made on top
    // of it, see its whole file
    {
        InPlaceWriterClock writer(file, whole);
        lv::test::ScopedClock scoped(writer);
        std::ofstream(file, std::ios::binary) << half;
        Dict read;
        ASSERT_EQ(0, lv::plist::readSettingsFile(file, &read));
        EXPECT_EQ(user, read);
        std::ofstream(file, std::ios::binary) << "";
        writer.m_sleeps = 0;
        writer.m_finishAt = 2;
        ASSERT_EQ(0, lv::plist::updateSettingsFile(file, addMine));
        EXPECT_EQ(Value(withMine), readBackSettings(file));
        EXPECT_FALSE(fs::exists(file.string() + ".bak"));
    }

    // it never finishes: the file is kept as it stands and the change goes on top of the
    // last values read, never on top of nothing
    {
        InPlaceWriterClock writer(file, whole);
        writer.m_finishAt = 0;
        lv::test::ScopedClock scoped(writer);
        std::ofstream(file, std::ios::binary) << half;
        ASSERT_EQ(0, lv::plist::updateSettingsFile(file, [](Dict& d) {
                      d.insert_or_assign("Later", Value(2));
                      return true;
                  }));
        Dict expected = withMine;
        expected.insert_or_assign("Later", Value(2));
        EXPECT_EQ(Value(expected), readBackSettings(file));
        EXPECT_TRUE(text(file.string() + ".bak") == half);

        // a file another program keeps writing is no damaged file: nothing of it is kept,
        // and without values read before nothing is written over it
        writer.m_busy = true;
        std::ofstream(file, std::ios::binary) << half;
        ASSERT_EQ(0, lv::plist::updateSettingsFile(file, addMine));
        EXPECT_EQ(Value(expected), readBackSettings(file));
        EXPECT_FALSE(fs::exists(file.string() + ".bak.1"));
        lv::plist::forgetSettingsFilesForTesting();
        std::ofstream(file, std::ios::binary) << half;
        EXPECT_EQ(-49, lv::plist::updateSettingsFile(file, addMine));
        EXPECT_FALSE(fs::exists(file.string() + ".bak.1"));
        writer.m_busy = false;

        // a whole value made after a read that found nothing is not written over the file
        // another program then finished: that file is kept whole first
        const fs::path own = home.root() / "own.plist";
        std::ofstream(own, std::ios::binary) << half;
        Dict none;
        EXPECT_NE(0, lv::plist::readSettingsFile(own, &none));
        std::ofstream(own, std::ios::binary) << whole;
        ASSERT_EQ(0, lv::plist::writeSettingsFile(own, Value(Dict{{"Defaults", Value(1)}})));
        EXPECT_EQ(Value(Dict{{"Defaults", Value(1)}}), readBackSettings(own));
        EXPECT_TRUE(text(own.string() + ".bak") == whole);
    }
}

// Only a missing file is a first start, told at once; what no wait can mend is told at once
// too; a file empty or cut short is waited for, once for as long as it stands so.
TEST(PropertyList, SettingsReadsWaitOnlyForWhatAnotherProgramMayBeWriting)
{
    lv::test::TempHome home;
    lv::test::ManualClock clock;
    lv::test::ScopedClock scoped(clock);
    lv::plist::forgetSettingsFilesForTesting();
    struct Case
    {
        const char* name;
        const char* content;  // null: no file
        std::int32_t rc;
        bool waits;
    };
    const Case cases[] = {
        {"missing", nullptr, -43, false},
        {"array_root", "<plist><array><string>a</string></array></plist>", -4960, false},
        {"binary", "bplist00\xd1\x01\x02", -4960, false},
        {"empty", "", -4960, true},
        {"cut_short", "<?xml version=\"1.0\"?><plist><dict><key>Profile</key><str", -4960, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = home.root() / (std::string(c.name) + ".plist");
        if (c.content != nullptr) {
            std::ofstream(file, std::ios::binary) << c.content;
        }
        Dict out{{"stale", 1}};
        const auto before = clock.slept();
        EXPECT_EQ(c.rc, lv::plist::readSettingsFile(file, &out));
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(c.waits, clock.slept() - before >= std::chrono::seconds(2));
        const auto again = clock.slept();
        EXPECT_EQ(c.rc, lv::plist::readSettingsFile(file, &out));
        EXPECT_EQ(clock.slept(), again) << "a file found damaged is not waited for again";
    }
}

// A file that stays unreadable gives the values the process last had of it; those are put
// back in its place with the unreadable file kept beside them (never an empty one); a value
// made after a failed read is not written over a file another program keeps writing.
TEST(PropertyList, ASettingsFileThatStaysUnreadableKeepsTheValuesLastRead)
{
    lv::test::TempHome home;
    lv::test::ManualClock clock;
    lv::test::ScopedClock scoped(clock);
    lv::plist::forgetSettingsFilesForTesting();
    const Dict user{{"Profile", "mine"}, {"Resolution", 3}};
    const auto text = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string damages[] = {"", "<plist><dict><key>Prof", std::string("\0\1garbage", 9)};
    for (const std::string& damage : damages) {
        SCOPED_TRACE(damage.size());
        const fs::path file = home.root() / "settings.plist";
        fs::remove(file.string() + ".bak");
        ASSERT_EQ(0, lv::plist::writeFile(file, Value(user)));
        Dict read;
        ASSERT_EQ(0, lv::plist::readSettingsFile(file, &read));
        std::ofstream(file, std::ios::binary) << damage;
        bool remembered = false;
        ASSERT_EQ(0, lv::plist::readSettingsFile(file, &read, &remembered));
        EXPECT_TRUE(remembered);
        EXPECT_EQ(user, read);
        ASSERT_EQ(0, lv::plist::restoreSettingsFile(file));
        EXPECT_EQ(Value(user), readBackSettings(file));
        EXPECT_EQ(!damage.empty(), fs::exists(file.string() + ".bak")) << "no empty .bak";
        if (!damage.empty()) {
            EXPECT_TRUE(damage == text(file.string() + ".bak"));
        }
        EXPECT_EQ(0, lv::plist::restoreSettingsFile(file)) << "a file that reads is left alone";
    }

    // a file being written (changed since it was found unreadable) is not put back
    const fs::path busy = home.root() / "busy.plist";
    ASSERT_EQ(0, lv::plist::writeFile(busy, Value(user)));
    Dict read;
    ASSERT_EQ(0, lv::plist::readSettingsFile(busy, &read));
    std::ofstream(busy, std::ios::binary) << "<plist>";
    ASSERT_EQ(0, lv::plist::readSettingsFile(busy, &read));
    std::ofstream(busy, std::ios::binary) << "<plist><di";
    EXPECT_EQ(-49, lv::plist::restoreSettingsFile(busy));
    EXPECT_EQ("<plist><di", text(busy));

    // without values read before there is nothing to put back; a whole value made then is not
    // written over the file while another program keeps writing it
    lv::plist::forgetSettingsFilesForTesting();
    EXPECT_NE(0, lv::plist::readSettingsFile(busy, &read));
    EXPECT_EQ(-4960, lv::plist::restoreSettingsFile(busy));
    std::ofstream(busy, std::ios::binary) << "<plist><dict>";
    InPlaceWriterClock writer(busy, "<plist><dict><key>Theirs</key><true/></dict></plist>");
    writer.m_finishAt = 0;
    writer.m_busy = true;
    lv::test::ScopedClock writing(writer);
    EXPECT_EQ(-49, lv::plist::writeSettingsFile(busy, Value(Dict{{"Defaults", 1}})));
    EXPECT_EQ(std::string::npos, text(busy).find("Defaults"));
}

TEST(PropertyList, NumbersReadAsInt32LikeTheSettings)
{
    struct Case
    {
        Value value;
        bool ok;
        std::int32_t expected;
    };
    const Case kCases[] = {
        {Value(-5), true, -5},
        {Value(4294967295u), true, -1},   // low 32 bits
        {Value(0x100000005LL), true, 5},  // low 32 bits
        {Value(2.9), true, 2},            // toward zero
        {Value(-2.9), true, -2},
        {Value(3e9), false, 77},  // beyond 32 bits
        {Value(std::nan("")), false, 77},
        {Value("12"), false, 77},
        {Value(true), false, 77},
    };
    for (const Case& c : kCases) {
        std::int32_t n = 77;
        EXPECT_EQ(c.ok, c.value.toInt32(&n));
        EXPECT_EQ(c.expected, n);
    }
}

}  // namespace
