#include "packet/packet_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "support/files.h"
#include "support/packet_builder.h"

namespace pak {
namespace {

using testing_support::HeaderBytes;
using testing_support::Message;
using testing_support::MessageBytes;
using testing_support::PacketBuilder;
using testing_support::TempDir;
using testing_support::WriteFile;

// Reads a whole packet from bytes: every message, then the bytes not read. The file and its
// reader stay while the result lives, as the long texts of its messages need.
struct ReadResult {
  std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
  std::unique_ptr<BufferedStream> stream;
  std::unique_ptr<PacketFile> packet;
  bool opened = false;
  std::vector<std::unique_ptr<PacketMessage>> messages;
  std::vector<uint64_t> ends;  // stream position after each message
  uint64_t not_read = 0;
};

ReadResult ReadPacket(const std::string& bytes, size_t buffer = 8192,
                      const TextOptions& texts = {}) {
  ReadResult result;
  WriteFile(*result.dir / "p.pkt", bytes);
  result.stream =
      std::make_unique<BufferedStream>(*result.dir / "p.pkt", StreamMode::kRead, buffer);
  result.packet = std::make_unique<PacketFile>(*result.stream, texts);
  result.opened = result.packet->Open();
  if (!result.opened) return result;
  while (auto m = result.packet->NextMessage()) {
    result.ends.push_back(result.stream->Position());
    result.messages.push_back(std::move(m));
  }
  result.not_read = result.packet->BytesNotRead();
  return result;
}

TEST(PacketFile, HeaderOnlyIsAnEmptyPacket) {
  ReadResult r = ReadPacket(HeaderBytes(12, 250));
  ASSERT_TRUE(r.opened);
  EXPECT_TRUE(r.messages.empty());
  EXPECT_EQ(r.not_read, 0u);
}

TEST(PacketFile, ShorterThanAHeaderIsNoPacket) {
  EXPECT_FALSE(ReadPacket(HeaderBytes().substr(0, 57)).opened);
  EXPECT_FALSE(ReadPacket("").opened);
}

TEST(PacketFile, ReadsOriginOfAnyPacketType) {
  for (uint16_t type : {0, 2, 0xFFFF}) {
    std::string header = HeaderBytes(0x1234, 0xABCD);
    header.replace(18, 2, testing_support::Word(type));
    TempDir dir;
    WriteFile(dir / "p", header);
    BufferedStream stream(dir / "p", StreamMode::kRead, 64);
    PacketFile packet(stream);
    ASSERT_TRUE(packet.Open());
    EXPECT_EQ(packet.OrigNode(), 0x1234);
    EXPECT_EQ(packet.OrigNet(), 0xABCD);
  }
}

TEST(PacketFile, ReadsEveryFieldOfAMessage) {
  Message m;
  m.OrigNode = 1;
  m.DestNode = 2;
  m.OrigNet = 3;
  m.DestNet = 65535;
  m.Attribute = 0x0101;
  m.Cost = 7;
  m.DateTime = std::string("01 Jan 94  12:34:56\0", 20);
  m.To = std::string(36, 'T');
  m.From = "From";
  m.Subject = std::string(72, 'S');
  m.Text = "AREA:X\r\nline\r";
  ReadResult r = ReadPacket(PacketBuilder().Add(m).Terminator().Bytes());
  ASSERT_EQ(r.messages.size(), 1u);
  const PacketMessage& got = *r.messages[0];
  EXPECT_EQ(got.OrigNode, 1);
  EXPECT_EQ(got.DestNode, 2);
  EXPECT_EQ(got.OrigNet, 3);
  EXPECT_EQ(got.DestNet, 65535);
  EXPECT_EQ(got.Attribute, 0x0101);
  EXPECT_EQ(got.Cost, 7);
  EXPECT_EQ(std::string(got.DateTime, 20), m.DateTime);
  EXPECT_EQ(got.ToView(), m.To);
  EXPECT_EQ(got.FromView(), "From");
  EXPECT_EQ(got.SubjectView(), m.Subject);
  EXPECT_EQ(got.TextView(), m.Text);
  EXPECT_EQ(got.TextView().data()[got.TextLength], '\0');
  EXPECT_EQ(r.not_read, 0u);
}

// Where and why reading stops, and what is left unread.
TEST(PacketFile, WhereThePacketEnds) {
  const std::string one = MessageBytes(Message());
  const uint64_t end = 58 + one.size();             // where the record after the message begins
  std::string cut = one.substr(0, one.size() - 3);  // the text without its last bytes
  struct {
    const char* name;
    std::string tail;
    size_t messages;
    uint64_t not_read;
    PacketEnd::Kind why;
    uint64_t offset;
    uint16_t type = 0;
  } cases[] = {
      {"terminator", std::string(2, '\0'), 1, 0, PacketEnd::kTerminator, end},
      {"no terminator", "", 1, 0, PacketEnd::kEndOfFile, end},
      {"half a terminator", std::string(1, '\0'), 1, 0, PacketEnd::kEndOfFile, end},
      {"ten bytes after the terminator", std::string(2, '\0') + "0123456789", 1, 10,
       PacketEnd::kTerminator, end},
      {"another type word", std::string("\x01\x00garbage", 9) + one, 1, 7 + one.size(),
       PacketEnd::kUnknownType, end, 1},
      {"type 2 with nonsense fields", std::string("\x02\x00", 2) + std::string(40, '\xFF'), 2, 0,
       PacketEnd::kCutMessage, end},
      {"a message cut in its text", cut, 2, 0, PacketEnd::kCutMessage, end},
      {"a message cut in its fixed part", cut.substr(0, 20), 2, 0, PacketEnd::kCutMessage, end},
  };
  for (const auto& c : cases) {
    ReadResult r = ReadPacket(HeaderBytes() + one + c.tail);
    EXPECT_EQ(r.messages.size(), c.messages) << c.name;
    EXPECT_EQ(r.not_read, c.not_read) << c.name;
    EXPECT_EQ(r.packet->End().Why, c.why) << c.name;
    EXPECT_EQ(r.packet->End().Offset, c.offset) << c.name;
    EXPECT_EQ(r.packet->End().Type, c.type) << c.name;
    EXPECT_TRUE(r.packet->End().Error.Ok()) << c.name;
  }
}

// The kind, origin and destination of headers as tossers write them. Each header is the
// plain one of 280/100 to 280/1 with the fields of its kind set.
TEST(PacketFile, ReadsTheAddressesOfEachKindOfHeader) {
  using testing_support::Word;
  auto with = [](std::initializer_list<std::pair<size_t, uint16_t>> words) {
    std::string header = HeaderBytes(100, 280);
    header.replace(2, 2, Word(1));
    header.replace(22, 2, Word(280));
    header.replace(8, 2, Word(17));  // a day of the month, as type 2 writes its date
    for (const auto& [offset, value] : words) header.replace(offset, 2, Word(value));
    return header;
  };
  // Type 2+: capability word 0x0001 and its copy with the bytes swapped, zones, points.
  auto plus = [&with](std::initializer_list<std::pair<size_t, uint16_t>> more) {
    std::string header = with({{44, 0x0001}, {40, 0x0100}, {46, 2}, {48, 2}});
    for (const auto& [offset, value] : more) header.replace(offset, 2, Word(value));
    return header;
  };
  using Kind = HeaderKind;
  struct {
    const char* name;
    std::string header;
    Kind kind;
    PacketAddress origin, destination;
  } cases[] = {
      {"type 2", with({}), Kind::kType2, {0, 280, 100, 0}, {0, 280, 1, 0}},
      {"type 2 with zones in the Q fields",
       with({{34, 2}, {36, 2}}),
       Kind::kType2,
       {0, 280, 100, 0},
       {0, 280, 1, 0}},
      {"2+ of a node", plus({}), Kind::kType2Plus, {2, 280, 100, 0}, {2, 280, 1, 0}},
      {"2+ of a point", plus({{50, 7}}), Kind::kType2Plus, {2, 280, 100, 7}, {2, 280, 1, 0}},
      {"2+ to a point", plus({{52, 3}}), Kind::kType2Plus, {2, 280, 100, 0}, {2, 280, 1, 3}},
      {"2+ with its zones in the Q fields only",
       plus({{46, 0}, {48, 0}, {34, 1}, {36, 3}}),
       Kind::kType2Plus,
       {1, 280, 100, 0},
       {3, 280, 1, 0}},
      {"2+ whose copy of the capability word does not match",
       plus({{50, 7}, {40, 0x0001}}),
       Kind::kType2,
       {0, 280, 100, 0},
       {0, 280, 1, 0}},
      {"a capability word that does not say 2+",
       plus({{50, 7}, {44, 0x0100}, {40, 0x0001}}),
       Kind::kType2,
       {0, 280, 100, 0},
       {0, 280, 1, 0}},
      {"FSC-0048 point: net 0xFFFF and its boss's net beside",
       plus({{50, 7}, {20, 0xFFFF}, {38, 280}}),
       Kind::kType2Plus,
       {2, 280, 100, 7},
       {2, 280, 1, 0}},
      {"net 0xFFFF of no point keeps its net",
       plus({{20, 0xFFFF}, {38, 280}}),
       Kind::kType2Plus,
       {2, 0xFFFF, 100, 0},
       {2, 280, 1, 0}},
      {"2.2 of a point",
       with({{8, 0}, {16, 2}, {34, 2}, {36, 2}, {4, 7}, {6, 0}}),
       Kind::kType22,
       {2, 280, 100, 7},
       {2, 280, 1, 0}},
      {"sub-version 2 with a date: type 2",
       with({{16, 2}, {34, 2}, {4, 7}}),
       Kind::kType2,
       {0, 280, 100, 0},
       {0, 280, 1, 0}},
      {"both 2+ and 2.2: no proof",
       plus({{8, 0}, {16, 2}, {4, 7}, {50, 7}}),
       Kind::kType2,
       {0, 280, 100, 0},
       {0, 280, 1, 0}},
      {"another packet type",
       plus({{18, 3}, {50, 7}}),
       Kind::kType2,
       {0, 280, 100, 0},
       {0, 280, 1, 0}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.header.size(), kPacketHeaderSize) << c.name;
    ReadResult r = ReadPacket(c.header);
    ASSERT_TRUE(r.opened) << c.name;
    const HeaderAddresses& got = r.packet->Addresses();
    EXPECT_EQ(got.Kind, c.kind) << c.name;
    EXPECT_EQ(got.Origin, c.origin) << c.name << ": " << FormatPacketAddress(got.Origin, true);
    EXPECT_EQ(got.Destination, c.destination)
        << c.name << ": " << FormatPacketAddress(got.Destination, true);
  }
}

TEST(PacketFile, OverLongToNameShiftsTheFields) {
  Message m;
  m.To = std::string(36, 'a') + "bcde";
  m.From = "Real From";
  m.Subject = "Real Subject";
  m.Text = "Real text\r";
  std::string bytes = PacketBuilder().Add(m).Terminator().Bytes();
  ReadResult r = ReadPacket(bytes);
  ASSERT_GE(r.messages.size(), 1u);
  const PacketMessage& got = *r.messages[0];
  EXPECT_EQ(got.ToView(), std::string(36, 'a'));
  EXPECT_EQ(got.FromView(), "bcde");
  EXPECT_EQ(got.SubjectView(), "Real From");
  EXPECT_EQ(got.TextView(), "Real Subject");
  // The real text begins the next record: "Re" is no type word, so the packet ends.
  EXPECT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.not_read, std::string("al text\r").size() + 1 + 2);
}

TEST(PacketFile, FieldsExactlyAtTheirLimit) {
  Message m;
  m.To = std::string(36, 't');
  m.From = std::string(36, 'f');
  m.Subject = std::string(72, 's');
  ReadResult r = ReadPacket(PacketBuilder().Add(m).Add(Message()).Terminator().Bytes());
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[0]->ToLength, 36);
  EXPECT_EQ(r.messages[0]->FromLength, 36);
  EXPECT_EQ(r.messages[0]->SubjectLength, 72);
  EXPECT_EQ(r.messages[1]->TextView(), Message().Text);
}

// The bytes of a text of any length.
std::string Whole(const TextBytes& text) {
  std::string bytes;
  text.ForEachWindow(0, text.Size(), 0, [&bytes](std::string_view window, uint64_t) {
    bytes += window;
    return true;
  });
  return bytes;
}

// The scan reads every message of a packet into one object, its texts left in the stream's
// buffer: each message read so must be the same as one read into a new object, whatever the message
// before it held or had found (long names, a long text in windows, a line index, the finders'
// results).
TEST(PacketFile, AMessageReadIntoAReusedObjectIsTheSameAsANewOne) {
  Message full;
  full.OrigNode = 7;
  full.Attribute = 0x0101;
  full.Cost = 9;
  full.To = std::string(35, 'T');
  full.From = std::string(35, 'F');
  full.Subject = std::string(71, 'S');
  full.Text = "AREA:X\r\x01MSGID: 1:2/3 4\rHi\r--- x\r * Origin: y (1:2/3)\r\x01PATH: 2/3\r";
  Message bare;
  bare.To = "A";
  bare.From = "";
  bare.Subject = "";
  bare.DateTime = "";
  bare.Text = "";
  Message long_text = full;
  long_text.Text = std::string(3000, 'L') + "\r * Origin: z (1:2/4)\r";
  PacketBuilder b;
  for (const Message& m : {full, bare, long_text, bare, full, long_text, full}) b.Add(m);
  TextOptions texts;
  texts.HeldText = 1000;
  texts.Window = 256;
  ReadResult fresh = ReadPacket(b.Terminator().Bytes(), 512, texts);
  ASSERT_EQ(fresh.messages.size(), 7u);

  TempDir dir;
  WriteFile(dir / "p.pkt", b.Bytes());
  // A text left in the stream's buffer (Borrow) where the buffer holds it whole, or copied.
  for (auto [borrow, buffer] :
       {std::pair{false, 512}, std::pair{true, 512}, std::pair{true, 8192}}) {
    TextOptions reader = texts;
    reader.Borrow = borrow;
    BufferedStream stream(dir / "p.pkt", StreamMode::kRead, buffer);
    PacketFile packet(stream, reader);
    ASSERT_TRUE(packet.Open());
    PacketMessage reused;
    for (size_t i = 0; i < fresh.messages.size(); ++i) {
      ASSERT_TRUE(packet.ReadMessage(reused)) << i << " " << borrow << " " << buffer;
      const PacketMessage& m = *fresh.messages[i];
      for (auto [got, want, n] : {std::tuple{reused.DateTime, m.DateTime, sizeof m.DateTime},
                                  std::tuple{reused.ToName, m.ToName, sizeof m.ToName},
                                  std::tuple{reused.FromName, m.FromName, sizeof m.FromName},
                                  std::tuple{reused.Subject, m.Subject, sizeof m.Subject}}) {
        EXPECT_EQ(std::string(got, n), std::string(want, n)) << i << " " << borrow << " " << buffer;
      }
      EXPECT_EQ(std::tuple(reused.OrigNode, reused.DestNode, reused.OrigNet, reused.DestNet,
                           reused.Attribute, reused.Cost, reused.ToLength, reused.FromLength,
                           reused.SubjectLength, reused.TextLength),
                std::tuple(m.OrigNode, m.DestNode, m.OrigNet, m.DestNet, m.Attribute, m.Cost,
                           m.ToLength, m.FromLength, m.SubjectLength, m.TextLength))
          << i << " " << borrow << " " << buffer;
      EXPECT_EQ(
          std::tuple(reused.AreaLine, reused.MsgIdLine, reused.OriginLine, reused.TearLine,
                     reused.PathFirst, reused.PathCount),
          std::tuple(NotSearched, NotSearched, NotSearched, NotSearched, NotSearched, NotSearched))
          << i << " " << borrow << " " << buffer;
      EXPECT_TRUE(reused.Lines.empty()) << i << " " << borrow << " " << buffer;
      EXPECT_EQ(reused.Body.Held(), m.Body.Held()) << i << " " << borrow << " " << buffer;
      EXPECT_EQ(Whole(reused.Body), Whole(m.Body)) << i << " " << borrow << " " << buffer;
      EXPECT_TRUE(reused.Body.Error().Ok()) << i << " " << borrow << " " << buffer;
      if (reused.Body.Held()) {
        EXPECT_EQ(reused.TextView().data()[reused.TextLength], '\0')
            << i << " " << borrow << " " << buffer;
      }
      // What the next message must not inherit.
      reused.IndexLines();
      reused.FindArea();
      reused.FindMsgId();
      reused.FindOrigin();
      reused.FindTearLine();
      reused.FindPath();
    }
    EXPECT_FALSE(packet.ReadMessage(reused));
  }
}

// A text runs to its NUL however long it is: the message after it is read, and nothing is
// left unread. The long ones are not held in memory.
TEST(PacketFile, TextsOfAnyLengthRunToTheirNul) {
  for (size_t length : {size_t{65519}, size_t{65520}, kHeldText, kHeldText + 1, size_t{1048575},
                        size_t{1048576}, size_t{1048577}, size_t{3} << 20}) {
    Message big;
    big.Text.resize(length);
    for (size_t i = 0; i < length; ++i) big.Text[i] = static_cast<char>('a' + i % 23);
    ReadResult r = ReadPacket(PacketBuilder().Add(big).Add(Message()).Terminator().Bytes(), 4096);
    ASSERT_EQ(r.messages.size(), 2u) << length;
    EXPECT_EQ(r.messages[0]->TextLength, length);
    EXPECT_EQ(r.messages[0]->Body.Held(), length <= kHeldText) << length;
    EXPECT_TRUE(Whole(r.messages[0]->Body) == big.Text) << length;
    EXPECT_EQ(r.messages[1]->TextView(), Message().Text) << length;
    EXPECT_EQ(r.not_read, 0u);
  }
}

// A packet read forward only (an entry of a bundle) has its long texts copied into scratch
// files, one for each message, so that several of them can be read at once.
TEST(PacketFile, LongTextsOfAStreamReadForwardOnlyAreCopiedAside) {
  class Forward : public StreamSource {
   public:
    explicit Forward(std::string bytes) : bytes_(std::move(bytes)) {}
    platform::Status ReadAt(void* dst, size_t n, uint64_t offset, size_t* got) override {
      if (offset < read_) return platform::Status::Error(ESPIPE);
      *got = std::min<size_t>(n, bytes_.size() - std::min<size_t>(offset, bytes_.size()));
      std::memcpy(dst, bytes_.data() + offset, *got);
      read_ = offset + *got;
      return platform::Status();
    }
    platform::Status Size(uint64_t* size) override {
      *size = bytes_.size();
      return platform::Status();
    }

   private:
    std::string bytes_;
    uint64_t read_ = 0;
  };
  Message one, two;
  one.Text = std::string(5000, 'o') + "\rone\r";
  two.Text = std::string(7000, 't') + "\rtwo\r";
  const std::string bytes = PacketBuilder().Add(one).Add(two).Add(Message()).Terminator().Bytes();
  TempDir dir;
  BufferedStream stream(std::make_unique<Forward>(bytes), "forward", 512);
  TextOptions options;
  options.HeldText = 1000;
  options.Window = 0;
  options.ScratchDirectory = dir.Path();
  PacketFile packet(stream, options);
  ASSERT_TRUE(packet.Open());
  std::vector<std::unique_ptr<PacketMessage>> messages;
  while (auto m = packet.NextMessage()) messages.push_back(std::move(m));
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_FALSE(messages[0]->Body.Held());
  EXPECT_TRUE(Whole(messages[0]->Body) == one.Text);
  EXPECT_TRUE(Whole(messages[1]->Body) == two.Text);
  EXPECT_EQ(messages[1]->LineText(LineRef{7001, 3}), "two");
  EXPECT_EQ(messages[2]->TextView(), Message().Text);
  EXPECT_TRUE(testing_support::ListDir(dir.Path()).empty()) << "scratch files have no name";
}

// Every field of every message read from bytes, and where each ended, as one text.
std::string Fields(const std::string& bytes, size_t buffer) {
  ReadResult r = ReadPacket(bytes, buffer);
  std::string all = r.opened ? "open" : "no packet";
  for (size_t i = 0; i < r.messages.size(); ++i) {
    const PacketMessage& m = *r.messages[i];
    all += "|" + std::to_string(m.OrigNode) + " " + std::to_string(m.DestNet) + " " +
           std::string(m.DateTime, 20) + "|" + std::string(m.ToView()) + "|" +
           std::string(m.FromView()) + "|" + std::string(m.SubjectView()) + "|" +
           std::string(m.TextView()) + "|" +
           std::to_string(m.TextView().data()[m.TextLength] == '\0') + " @" +
           std::to_string(r.ends[i]);
  }
  return all + "|not read " + std::to_string(r.not_read);
}

TEST(PacketFile, EveryBufferSizeReadsTheSameFields) {
  Message over_long, one_over, at_limit, empty, big;
  over_long.To = std::string(40, 't');
  one_over.Subject = std::string(73, 's');
  at_limit.To = std::string(36, 'a');
  at_limit.From = std::string(36, 'b');
  at_limit.Subject = std::string(72, 'c');
  empty.To = empty.From = empty.Subject = empty.Text = "";
  big.Text = std::string(5000, 'x') + "\r";
  std::string bytes = PacketBuilder()
                          .Add(at_limit)
                          .Add(empty)
                          .Add(big)
                          .Add(Message())
                          .Add(one_over)
                          .Add(over_long)
                          .Add(Message())
                          .Terminator()
                          .Bytes();
  for (size_t cut : {bytes.size(), bytes.size() - 3, size_t{200}, size_t{2000}}) {
    const std::string packet = bytes.substr(0, cut);
    const std::string expected = Fields(packet, 1);
    for (size_t buffer : {2, 3, 7, 16, 37, 64, 100, 1000, 4096, 65536}) {
      EXPECT_EQ(Fields(packet, buffer), expected) << "cut " << cut << ", buffer " << buffer;
    }
  }
}

TEST(PacketFile, MessageCutOffInsideItsFromName) {
  Message m;
  m.To = "To Name";
  m.From = "From Name";
  std::string bytes = PacketBuilder().Add(m).Bytes();
  size_t cut = kPacketHeaderSize + 2 + kFixedPartSize + m.To.size() + 1 + 4;
  ReadResult r = ReadPacket(bytes.substr(0, cut));
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0]->ToView(), "To Name");
  EXPECT_EQ(r.messages[0]->FromView(), "From");
  EXPECT_EQ(r.messages[0]->SubjectLength, 0);
  EXPECT_EQ(r.messages[0]->TextLength, 0u);
  EXPECT_EQ(r.not_read, 0u);
}

TEST(PacketFile, MessageCutOffInsideItsFixedPart) {
  std::string bytes = PacketBuilder().Add(Message()).Bytes();
  ReadResult r = ReadPacket(bytes.substr(0, kPacketHeaderSize + 2 + 10));
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0]->OrigNet, 0) << "the whole fixed part reads as zeros";
  EXPECT_EQ(r.messages[0]->ToLength, 0);
  EXPECT_EQ(r.not_read, 0u);
}

TEST(PacketFile, TruncatedAtEveryByteNeverReadsMoreThanTheFile) {
  Message m;
  m.Text = "AREA:TEST\r\x01MSGID: 2:250/12 1\rText\r";
  std::string bytes = PacketBuilder().Add(m).Add(Message()).Terminator().Bytes();
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    ReadResult r = ReadPacket(bytes.substr(0, cut), 16);
    if (cut < kPacketHeaderSize) {
      EXPECT_FALSE(r.opened) << cut;
      continue;
    }
    EXPECT_LE(r.messages.size(), 2u) << cut;
    EXPECT_EQ(r.not_read, 0u) << cut;
    for (size_t i = 0; i < r.messages.size(); ++i) EXPECT_LE(r.ends[i], cut) << cut;
  }
}

TEST(PacketFile, PositionsBracketEachMessageExactly) {
  PacketBuilder b;
  b.AddNumbered(3).Terminator();
  ReadResult r = ReadPacket(b.Bytes(), 7);
  ASSERT_EQ(r.messages.size(), 3u);
  EXPECT_EQ(r.ends[0], b.Offsets()[1]);
  EXPECT_EQ(r.ends[1], b.Offsets()[2]);
  EXPECT_EQ(r.ends[2], b.Bytes().size() - 2);
}

}  // namespace
}  // namespace pak
