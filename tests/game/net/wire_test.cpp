/*
 * Pins down the byte layout of network messages and what happens to input that is short, oversized
 * or broken. A payload is one type byte followed by untagged fields, low byte first; frame_message
 * puts a four-byte length in front of it for the stream. On the way back, frame_assembler gathers
 * chunks of any size and hands out payloads, and message_reader takes one payload apart in the
 * order it was written. Reader and assembler each keep a failure state that, once entered, lasts,
 * so the tests check the state as well as the values. The last tests tie message names and refusal
 * texts to their numbers.
 */
#include "game/net/wire.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

using namespace quillmere::net;

namespace {

// Takes ints so that hex numbers and character literals can stand in one list without narrowing
// errors; each is cut to its low byte.
byte_vector byte_list(std::initializer_list<int> values) {
    byte_vector out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Payload of the given type followed by the given bytes.
byte_vector payload(std::uint8_t type, const byte_vector& body) {
    // Body bytes start at position 1, behind the type, and the reader positions expected below
    // count from there.
    byte_vector out = start_message(type);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Drops the type byte. The message must hold at least that byte, or begin() + 1 would lie past the
// end.
byte_vector body_of(const byte_vector& message) { return byte_vector(message.begin() + 1, message.end()); }

}  // namespace

TEST(wire_writer, primitives_are_byte_exact) {
    struct row {
        const char* what;
        // A plain function pointer, so the lambdas in the rows cannot capture anything and each
        // builds its own message.
        byte_vector (*write)();
        byte_vector expected;
    };
    // Worked values: 258 is 0x0102 and travels as 02 01; 0x12345 loses its top digit and travels
    // as 45 23; -2.5f has the bits 0xc0200000 and travels as 00 00 20 c0. A string is its
    // four-byte count and then its characters, with no closing zero.
    const row rows[] = {
        {"u8 keeps the low byte", [] { auto b = start_message(0); put_u8(b, 0x1ff); return body_of(b); }, byte_list({0xff})},
        {"u16 low byte first", [] { auto b = start_message(0); put_u16(b, 258); return body_of(b); }, byte_list({0x02, 0x01})},
        {"u16 keeps the low 16 bits", [] { auto b = start_message(0); put_u16(b, 0x12345); return body_of(b); },
         byte_list({0x45, 0x23})},
        {"u32", [] { auto b = start_message(0); put_u32(b, 0xa1b2c3d4u); return body_of(b); },
         byte_list({0xd4, 0xc3, 0xb2, 0xa1})},
        {"u64 of 1", [] { auto b = start_message(0); put_u64(b, 1); return body_of(b); },
         byte_list({1, 0, 0, 0, 0, 0, 0, 0})},
        {"u64 high bits", [] { auto b = start_message(0); put_u64(b, 0x0102030405060708ull); return body_of(b); },
         byte_list({8, 7, 6, 5, 4, 3, 2, 1})},
        {"f32 of 1.0", [] { auto b = start_message(0); put_f32(b, 1.0f); return body_of(b); },
         byte_list({0x00, 0x00, 0x80, 0x3f})},
        {"f32 of -2.5", [] { auto b = start_message(0); put_f32(b, -2.5f); return body_of(b); },
         byte_list({0x00, 0x00, 0x20, 0xc0})},
        {"f32 infinity travels as is",
         [] { auto b = start_message(0); put_f32(b, std::numeric_limits<float>::infinity()); return body_of(b); },
         byte_list({0x00, 0x00, 0x80, 0x7f})},
        {"string", [] { auto b = start_message(0); put_string(b, "abc"); return body_of(b); },
         byte_list({3, 0, 0, 0, 'a', 'b', 'c'})},
        {"empty string", [] { auto b = start_message(0); put_string(b, ""); return body_of(b); }, byte_list({0, 0, 0, 0})},
        {"vec3 x y z", [] { auto b = start_message(0); put_vec3(b, 1.0f, -2.5f, 0.0f); return body_of(b); },
         byte_list({0, 0, 0x80, 0x3f, 0, 0, 0x20, 0xc0, 0, 0, 0, 0})},
    };
    for (const auto& r : rows) EXPECT_EQ(r.write(), r.expected) << r.what;
}

TEST(wire_writer, start_and_frame) {
    EXPECT_EQ(start_message(8), byte_list({8}));
    EXPECT_EQ(frame_message(start_message(8)), byte_list({1, 0, 0, 0, 8}));
    // The length counts the payload with its type byte but not itself: 300 is 0x012c, sent as 2c
    // 01 00 00, and the whole frame is 300 + 4 = 304 bytes.
    byte_vector big(300, 7);
    const byte_vector framed = frame_message(big);
    ASSERT_EQ(framed.size(), 304u);
    EXPECT_EQ(byte_vector(framed.begin(), framed.begin() + 4), byte_list({0x2c, 0x01, 0, 0}));
    // Holds when the frame is given its final size at once; growing it step by step would usually
    // leave spare capacity.
    EXPECT_EQ(framed.capacity(), 304u);
}

TEST(wire_writer, long_string_is_cut_to_4096_bytes) {
    const std::string text(5000, 'q');
    byte_vector b = start_message(1);
    put_string(b, text);
    ASSERT_EQ(b.size(), 1u + 4u + 4096u);
    // The count written is that of the cut string: 4096 is 0x1000, so 00 10 00 00. Writing 5000
    // here would make the reader refuse the string and fail everything after it.
    EXPECT_EQ(byte_vector(b.begin() + 1, b.begin() + 5), byte_list({0x00, 0x10, 0x00, 0x00}));

    message_reader r(b);
    EXPECT_EQ(r.get_string(), text.substr(0, 4096));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
}

// Nothing in the bytes tells one field from the next, so the getters have to run in exactly the
// order of the puts.
TEST(wire_reader, round_trip_of_every_primitive) {
    byte_vector b = start_message(72);
    put_u8(b, 200);
    put_u16(b, 65535);
    put_u32(b, 0xdeadbeefu);
    put_u64(b, 0xfedcba9876543210ull);
    put_f32(b, 3.25f);
    // NaN never equals itself, so the reading side asks isnan instead of comparing.
    put_f32(b, std::numeric_limits<float>::quiet_NaN());
    // The explicit length 3 keeps the zero byte inside the string; built from the literal alone it
    // would end after "a". The count in front carries it across whole.
    put_string(b, std::string("a\0b", 3));
    put_vec3(b, glm::vec3(1.5f, -2.0f, 1e30f));

    message_reader r(b);
    EXPECT_EQ(r.type(), 72);
    EXPECT_EQ(r.get_u8(), 200);
    EXPECT_EQ(r.get_u16(), 65535);
    EXPECT_EQ(r.get_u32(), 0xdeadbeefu);
    EXPECT_EQ(r.get_u64(), 0xfedcba9876543210ull);
    EXPECT_EQ(r.get_f32(), 3.25f);
    EXPECT_TRUE(std::isnan(r.get_f32()));
    EXPECT_EQ(r.get_string(), std::string("a\0b", 3));
    EXPECT_EQ(r.get_vec3(), glm::vec3(1.5f, -2.0f, 1e30f));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(wire_reader, failures_turn_ok_false_and_stay_false) {
    struct row {
        const char* what;
        byte_vector body;
        // Reads one field of the kind under test; returns true when it gave a zero value.
        bool (*read_zero)(message_reader&);
        // A fixed-size field that does not fit consumes nothing and leaves the position at 1,
        // behind the type. A string whose count was readable but refused leaves it at 5, behind
        // the four count bytes.
        std::uint64_t position_after;
    };
    const row rows[] = {
        {"u8 with nothing left", {}, [](message_reader& r) { return r.get_u8() == 0; }, 1},
        {"u16 with 1 byte", byte_list({5}), [](message_reader& r) { return r.get_u16() == 0; }, 1},
        {"u32 with 3 bytes", byte_list({1, 2, 3}), [](message_reader& r) { return r.get_u32() == 0; }, 1},
        {"u64 with 7 bytes", byte_list({1, 2, 3, 4, 5, 6, 7}), [](message_reader& r) { return r.get_u64() == 0; }, 1},
        {"f32 with 2 bytes", byte_list({0, 0}), [](message_reader& r) { return r.get_f32() == 0.0f; }, 1},
        {"string count cut short", byte_list({1, 0, 0}), [](message_reader& r) { return r.get_string().empty(); }, 1},
        {"string runs past the end", byte_list({5, 0, 0, 0, 'a', 'b'}),
         [](message_reader& r) { return r.get_string().empty(); }, 5},
        {"string count 4097 with the bytes there",
         [] {
             // The count is 0x1001 = 4097, one above the longest string the writer sends. All 4097
             // bytes are there, so the refusal comes from the limit and not from missing data.
             byte_vector b = byte_list({0x01, 0x10, 0x00, 0x00});
             b.resize(4 + 4097, 'x');
             return b;
         }(),
         [](message_reader& r) { return r.get_string().empty(); }, 5},
        {"string count 0xffffffff", byte_list({0xff, 0xff, 0xff, 0xff, 'a'}),
         [](message_reader& r) { return r.get_string().empty(); }, 5},
    };
    // In the row that runs past the end, 'a' and 'b' are still unread at position 5, yet the next
    // get_u8 must give 0 and not 97.
    for (const auto& r : rows) {
        const byte_vector p = payload(99, r.body);
        message_reader reader(p);
        EXPECT_TRUE(r.read_zero(reader)) << r.what;
        EXPECT_FALSE(reader.ok()) << r.what;
        EXPECT_EQ(reader.position(), r.position_after) << r.what;
        // Every later getter fails without looking at the bytes.
        EXPECT_EQ(reader.get_u8(), 0) << r.what;
        EXPECT_EQ(reader.get_u64(), 0u) << r.what;
        EXPECT_EQ(reader.get_string(), "") << r.what;
        EXPECT_EQ(reader.get_vec3(), glm::vec3(0.0f)) << r.what;
        // Zero bytes would always fit, so a false here shows that require looks at the failure
        // state too.
        EXPECT_FALSE(reader.require(0)) << r.what;
        EXPECT_EQ(reader.position(), r.position_after) << r.what;
    }
}

TEST(wire_reader, failure_is_sticky_even_when_bytes_follow) {
    byte_vector p = payload(65, byte_list({0x01, 0x10, 0x00, 0x00}));
    // The bytes behind the refused count are 'y', which is 121, so the zero from get_u8 below can
    // only come from the failure state.
    p.resize(p.size() + 4097, 'y');
    message_reader r(p);
    EXPECT_EQ(r.get_string(), "");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.get_u8(), 0);
    // The payload is 1 + 4 + 4097 bytes and the position stands at 5.
    EXPECT_EQ(r.remaining(), 4097u);  // remaining does not look at ok
}

TEST(wire_reader, vec3_partial) {
    {
        byte_vector p = start_message(80);
        put_f32(p, 1.0f);
        put_f32(p, 2.0f);
        message_reader r(p);
        // Eight of the twelve bytes are there: x and y keep what was read and only z falls back to
        // zero. A caller must check ok(), since a failed vector can look like a real one.
        EXPECT_EQ(r.get_vec3(), glm::vec3(1.0f, 2.0f, 0.0f));
        EXPECT_FALSE(r.ok());
    }
    {
        // Three bytes do not make up even x, so no part of the vector is read.
        const byte_vector p = payload(80, byte_list({0, 0, 0x80}));
        message_reader r(p);
        EXPECT_EQ(r.get_vec3(), glm::vec3(0.0f));
        EXPECT_FALSE(r.ok());
    }
}

TEST(wire_reader, type_only_and_empty_payloads) {
    const byte_vector one = byte_list({102});
    message_reader r(one);
    EXPECT_EQ(r.type(), 102);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
    // At the end of a healthy payload asking for zero bytes succeeds; the reader fails only when a
    // byte is really wanted, as on the next line.
    EXPECT_TRUE(r.require(0));
    EXPECT_EQ(r.get_u8(), 0);
    EXPECT_FALSE(r.ok());

    const byte_vector none;
    // Without a type byte there is no message, so the reader starts out failed. A null pointer
    // with size 0 is treated the same way.
    message_reader e(none);
    EXPECT_FALSE(e.ok());
    EXPECT_EQ(e.remaining(), 0u);
    message_reader null_reader(nullptr, 0);
    EXPECT_FALSE(null_reader.ok());
}

TEST(wire_reader, require_consumes_nothing) {
    const byte_vector p = payload(7, byte_list({1, 2, 3}));
    message_reader r(p);
    EXPECT_TRUE(r.require(3));
    EXPECT_EQ(r.position(), 1u);
    EXPECT_TRUE(r.ok());
    // Asking for one byte too many fails the reader for good, just as a getter would, although the
    // position stays put. It is therefore no harmless way to probe for optional fields.
    EXPECT_FALSE(r.require(4));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.position(), 1u);
}

TEST(wire_reader, string_view_points_into_the_payload) {
    byte_vector p = start_message(102);
    put_string(p, "hello");
    message_reader r(p);
    const std::string_view v = r.get_string_view();
    EXPECT_EQ(v, "hello");
    // The characters begin at offset 5, after the type byte and the four-byte count. Nothing is
    // copied, so the view is good only while the payload lives and its buffer does not move.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(v.data()), p.data() + 5);
}

namespace {

// Collects frames until pop returns false. That happens both when no whole frame is left and when
// the stream is broken, so callers look at broken() to tell them apart.
std::vector<byte_vector> drain(frame_assembler& a) {
    std::vector<byte_vector> out;
    byte_vector frame;
    while (a.pop(frame)) out.push_back(frame);
    return out;
}

}  // namespace

TEST(frame_assembler, byte_by_byte) {
    const byte_vector p1 = byte_list({74, 1, 2, 3});
    const byte_vector p2 = byte_list({8});
    byte_vector stream = frame_message(p1);
    const byte_vector f2 = frame_message(p2);
    stream.insert(stream.end(), f2.begin(), f2.end());

    frame_assembler a;
    std::vector<byte_vector> got;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        a.append(&stream[i], 1);
        for (auto& f : drain(a)) got.push_back(f);
        // A frame comes out exactly when its last byte has arrived.
        if (i + 1 < 8) {
            // The first frame is 4 + 4 = 8 bytes, so nothing may come out for i from 0 to 6. The
            // second is 4 + 1 = 5 bytes and ends at i = 12.
            EXPECT_TRUE(got.empty()) << i;
        }
        EXPECT_FALSE(a.broken());
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], p1);
    EXPECT_EQ(got[1], p2);
    EXPECT_EQ(a.buffered(), 0u);
}

TEST(frame_assembler, many_frames_in_one_chunk_one_per_pop) {
    byte_vector stream;
    std::vector<byte_vector> sent;
    for (int i = 0; i < 50; ++i) {
        // Payloads grow from 1 to 50 bytes, and types run from 64 to 103 before starting over, so
        // a frame cut at the wrong place or given out of order shows up.
        byte_vector p = start_message(static_cast<std::uint8_t>(64 + i % 40));
        for (int k = 0; k < i; ++k) put_u8(p, static_cast<std::uint32_t>(k));
        sent.push_back(p);
        const byte_vector f = frame_message(p);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // Half a frame more at the end stays buffered.
    const byte_vector tail = frame_message(byte_list({1, 2, 3, 4}));
    // Six of the eight bytes: the whole length and half of the four-byte payload. The length is
    // known by then, and pop still has to wait.
    stream.insert(stream.end(), tail.begin(), tail.begin() + 6);

    frame_assembler a;
    a.append(stream.data(), stream.size());
    byte_vector frame;
    for (const auto& expected : sent) {
        ASSERT_TRUE(a.pop(frame));
        EXPECT_EQ(frame, expected);
    }
    EXPECT_FALSE(a.pop(frame));
    EXPECT_EQ(a.buffered(), 6u);
    a.append(tail.data() + 6, tail.size() - 6);
    ASSERT_TRUE(a.pop(frame));
    EXPECT_EQ(frame, byte_list({1, 2, 3, 4}));
    EXPECT_FALSE(a.broken());
}

// pop_all hands over every whole frame with its length prefix in one go, keeps a partial one and
// stops at a bad length, after the whole frames before it.
TEST(frame_assembler, pop_all_takes_every_whole_frame_at_once) {
    const byte_vector one = frame_message(byte_list({64, 1}));
    const byte_vector two = frame_message(byte_list({65}));
    byte_vector stream = one;
    stream.insert(stream.end(), two.begin(), two.end());
    // Three of the five bytes of a frame, so not even its length is complete.
    stream.insert(stream.end(), two.begin(), two.begin() + 3);
    frame_assembler a;
    a.append(stream.data(), stream.size());
    // The 9 put in beforehand shows that pop_all appends to the buffer and does not replace it.
    byte_vector out = byte_list({9});
    EXPECT_EQ(a.pop_all(out), 2u);
    byte_vector expected = byte_list({9});
    // Unlike pop, the length prefixes stay in, so the result is the stream itself without its last
    // three bytes: 6 + 5 bytes behind the 9.
    expected.insert(expected.end(), stream.begin(), stream.end() - 3);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(a.buffered(), 3u);
    EXPECT_EQ(a.pop_all(out), 0u);

    a.append(two.data() + 3, two.size() - 3);
    // A length of 0 is refused, as even the shortest payload has its type byte.
    const byte_vector bad = byte_list({0, 0, 0, 0, 7});
    a.append(bad.data(), bad.size());
    out.clear();
    EXPECT_EQ(a.pop_all(out), 1u);
    EXPECT_EQ(out, two);
    // The call that returned 1 also ran into the bad length, so a count above zero does not mean
    // the stream is still usable.
    EXPECT_TRUE(a.broken());
    EXPECT_EQ(a.pop_all(out), 0u);
}

TEST(frame_assembler, frame_in_three_appends) {
    const byte_vector f = frame_message(byte_list({66, 9, 9, 9, 9, 9}));
    frame_assembler a;
    byte_vector out;
    // The ten bytes are cut inside the length (2), then inside the payload (7), before the last
    // three complete the frame.
    a.append(f.data(), 2);
    EXPECT_FALSE(a.pop(out));
    a.append(f.data() + 2, 5);
    EXPECT_FALSE(a.pop(out));
    a.append(f.data() + 7, f.size() - 7);
    ASSERT_TRUE(a.pop(out));
    EXPECT_EQ(out, byte_list({66, 9, 9, 9, 9, 9}));
}

TEST(frame_assembler, length_bounds) {
    struct row {
        const char* what;
        std::uint32_t length;
        bool broken;
    };
    // Lengths from 1 to 65536 are accepted, both ends included; the rows sit on each side of the
    // two limits.
    const row rows[] = {
        {"length 0", 0, true},
        {"length 1", 1, false},
        {"length 65536", 65536, false},
        {"length 65537", 65537, true},
        {"length 0xffffffff", 0xffffffffu, true},
    };
    for (const auto& r : rows) {
        byte_vector stream;
        // Writes a bare length into an empty vector, with no type byte in front, because
        // frame_message could not produce a length that disagrees with its payload.
        put_u32(stream, r.length);
        // A bad length is refused on its own, so eight bytes behind it are enough; the row
        // 0xffffffff would otherwise need about 4 GiB.
        const std::size_t body = r.broken ? 8 : r.length;
        stream.resize(4 + body, 0x41);
        frame_assembler a;
        a.append(stream.data(), stream.size());
        // Filled beforehand to show that a pop that fails leaves the caller's buffer as it was.
        byte_vector out{1, 2, 3};
        const bool popped = a.pop(out);
        EXPECT_EQ(a.broken(), r.broken) << r.what;
        EXPECT_EQ(popped, !r.broken) << r.what;
        if (r.broken) {
            EXPECT_EQ(out, byte_list({1, 2, 3})) << r.what;
        } else {
            EXPECT_EQ(out.size(), r.length) << r.what;
        }
    }
}

// The stream has no marker between frames: the length alone says where the next one starts. After
// a bad length there is no place to pick up again, so even a good frame appended later must not
// come out.
TEST(frame_assembler, broken_is_final) {
    frame_assembler a;
    const byte_vector good = frame_message(byte_list({8}));
    a.append(good.data(), good.size());
    const byte_vector bad = byte_list({0, 0, 0, 0});
    a.append(bad.data(), bad.size());
    byte_vector out;
    EXPECT_TRUE(a.pop(out));  // the frame before the bad length still comes out
    EXPECT_FALSE(a.pop(out));
    EXPECT_TRUE(a.broken());
    // Compared with itself later and not with a fixed number, so the test leaves open how many
    // bytes are kept after breaking.
    const std::size_t held = a.buffered();
    a.append(good.data(), good.size());
    EXPECT_EQ(a.buffered(), held);  // appends are ignored once broken
    EXPECT_FALSE(a.pop(out));
    EXPECT_TRUE(a.broken());
}

TEST(frame_assembler, short_header_never_breaks) {
    frame_assembler a;
    // Whatever the fourth byte turned out to be, the length would be 0 or at least 16777216, both
    // out of bounds. Still nothing is judged before all four bytes are there.
    const byte_vector three = byte_list({0, 0, 0});
    a.append(three.data(), three.size());
    byte_vector out;
    EXPECT_FALSE(a.pop(out));
    EXPECT_FALSE(a.broken());
    // A null pointer with a count and a real pointer with count 0 both add nothing; the three
    // bytes from before stay.
    a.append(nullptr, 5);
    a.append(three.data(), 0);
    EXPECT_EQ(a.buffered(), 3u);
}

TEST(wire_names, message_names_and_refusals) {
    struct row {
        int id;
        const char* name;
    };
    // Every number the client sends or reads has its name, 24-28 and 90-98 included.
    const row names[] = {{0, "unknown"},  {1, "hello"},          {8, "leave world"},     {16, "cast"},
                         {23, "respawn"}, {24, "casting"},       {28, "use item"},       {29, "login token"},
                         {38, "wear skin"}, {39, "unknown"},     {63, "unknown"},        {64, "welcome"},
                         {73, "pong"},    {74, "inventory"},     {89, "player statuses"}, {90, "area effect"},
                         {94, "notice"},  {97, "ask board"},     {98, "bulletin board"}, {99, "players moved"},
                         {102, "chat"},   {110, "monster statuses"}, {111, "unknown"},   {200, "unknown"},
                         {255, "unknown"}};
    // EXPECT_STREQ compares characters, not pointers, and fails on null, so ids without a message
    // must give the text "unknown".
    for (const auto& r : names) EXPECT_STREQ(message_name(static_cast<std::uint8_t>(r.id)), r.name) << r.id;

    EXPECT_STREQ(refusal_text(0), "no reason");
    EXPECT_STREQ(refusal_text(2), "wrong name or password");
    EXPECT_STREQ(refusal_text(10), "sign in with your browser");
    EXPECT_STREQ(refusal_text(11),
                 "your game files do not match the world's -- repair them (in Steam: Properties, Installed Files, "
                 "Verify integrity) or download the game again");
    // 12 follows directly on the last code with a text, and 255 is the highest a byte can hold.
    // Code 0 has a text of its own and does not count as unknown.
    EXPECT_STREQ(refusal_text(12), "unknown");
    EXPECT_STREQ(refusal_text(255), "unknown");
}

namespace {

// The one table of message ids: ids and names unique, and the names the codec gives are its own.
TEST(wire_names, the_message_table_is_the_only_source_of_names) {
    std::set<int> ids;
    std::set<std::string_view> names;
    for (const auto& m : message_table) {
        // insert reports false in second when the value was already there, which is how a
        // duplicate id or name is caught. The int cast prints the id as a number, not as a
        // character.
        EXPECT_TRUE(ids.insert(id_of(m.id)).second) << int(id_of(m.id));
        EXPECT_TRUE(names.insert(m.name).second) << m.name;
        EXPECT_EQ(message_name(id_of(m.id)), m.name);
        // The result points at the table's own entry, not at a copy.
        EXPECT_EQ(find_message(id_of(m.id)), &m);
    }
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int id = 0; id < 256; ++id)
        if (!ids.count(id)) {
            EXPECT_STREQ(message_name(static_cast<std::uint8_t>(id)), "unknown") << id;
            // For an unused id find_message gives null where message_name gives a text, so its
            // callers have to check.
            EXPECT_EQ(find_message(static_cast<std::uint8_t>(id)), nullptr) << id;
        }
}

}  // namespace
