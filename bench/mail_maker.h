#pragma once

// Made-up FidoNet mail for the benchmarks: type 2 packets as a hub's inbound receives
// them, mostly echomail with the usual kludges, quotes, tear, origin, SEEN-BY and PATH
// lines, some netmail, a few texts of 20 to 60 KB, accented code page 437 letters, and
// now and then a spam phrase or a structural fault for the checks to find.
//
// Everything comes from one seed through our own reductions of a standard engine, so a
// seed gives the same bytes with every compiler and library. Uses the standard library
// only.

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pakbench {

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}

  uint64_t Next() { return engine_(); }
  // 0 to n - 1; n must be above 0.
  uint64_t Below(uint64_t n) { return Next() % n; }
  // lo to hi, both included.
  uint64_t Between(uint64_t lo, uint64_t hi) { return lo + Below(hi - lo + 1); }
  // A number in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  bool Chance(double p) { return Unit() < p; }

  template <typename T>
  const T& Pick(std::span<const T> items) {
    return items[Below(items.size())];
  }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  std::mt19937_64 engine_;
};

struct Address {
  uint16_t Zone = 2;
  uint16_t Net = 0;
  uint16_t Node = 0;
  uint16_t Point = 0;

  // zone:net/node, with .point for a point.
  std::string Full() const;
  // net/node: the form of PATH and SEEN-BY lines and of the packet header.
  std::string NetNode() const;
  bool SameNode(const Address& other) const { return Net == other.Net && Node == other.Node; }
};

// The system that receives the inbound, and the systems of the configuration that switches
// every check on.
inline constexpr Address kOurAddress{2, 250, 99, 0};
inline constexpr std::string_view kForcedNode = "251/5";  // may only pass mail to 251/1
inline constexpr std::string_view kForcedTo = "251/1";
inline constexpr std::string_view kAlwaysWrong = "259/3";     // its PATH never starts with it
inline constexpr std::string_view kUntrusted = "250/98";      // sends no packets at all
inline constexpr std::string_view kKnownUserHome = "250/12";  // a direct link of ours

// The 1,000 phrases of the pattern sets, as sysops write them: hand-written phrases,
// single words (the 41st, "porn", is the shortest of the first 100), then phrases of two
// and of three words. Only the phrases for which IsPlanted is true occur in the mail,
// each in a few messages; they are all among the first 20.
std::span<const std::string_view> SpamPhrases();
bool IsPlanted(size_t phrase);

// 1,000 phrases of two to four words of the mail's own vocabulary, as a sysop's long list
// of phrases meets them: many occur in the mail, most messages hold one.
std::span<const std::string_view> CommonPhrases();

// One pattern set of the benchmarks.
struct PhraseSet {
  std::string_view Name;   // in file names: sift-NAME.cfg and grep-NAME.txt
  std::string_view Label;  // in the tables of figures
  std::vector<std::string_view> Phrases;
};
// The first 1, 10, 100 and 1,000 phrases; the first 9 and a word of 4 or of 2 characters;
// the 100 and four words of 2 and 3 characters; the 1,000 common phrases; one word of 3
// characters alone.
const std::vector<PhraseSet>& PhraseSets();
// The set of that name; the set of 10 for an unknown one.
const PhraseSet& FindPhraseSet(std::string_view name);

// Echomail users whose mail must come in packets from kKnownUserHome.
std::span<const std::string_view> KnownUsers();

// What the mail made so far holds, for the manifest of a corpus.
struct MailCounts {
  uint64_t Packets = 0;
  uint64_t Messages = 0;
  uint64_t Echomail = 0;
  uint64_t Netmail = 0;
  uint64_t Large = 0;       // texts of 20 to 60 KB
  uint64_t Accented = 0;    // messages with a byte from 0x80 to 0xA5
  uint64_t Spam = 0;        // messages with a planted phrase
  uint64_t SpamInSet1 = 0;  // ... of the set of 1, 10 and 100 patterns
  uint64_t SpamInSet10 = 0;
  uint64_t SpamInSet100 = 0;
  uint64_t OldDates = 0;       // more than ten years old
  uint64_t JunkDates = 0;      // 01 Jan 80
  uint64_t BadDates = 0;       // no date that reads
  uint64_t SeadogDates = 0;    // "Www dd Mmm yy hh:mm"
  uint64_t Loops = 0;          // an address twice in the PATH
  uint64_t OwnAddress = 0;     // our own address in the PATH
  uint64_t ForcedPath = 0;     // kForcedNode passing mail elsewhere
  uint64_t WrongPath = 0;      // PATH not starting in the origin's net
  uint64_t WrongMsgId = 0;     // MSGID of another system than the origin
  uint64_t ExtraOrigin = 0;    // a second Origin line
  uint64_t ExtraPath = 0;      // a second run of PATH lines
  uint64_t KnownUserAway = 0;  // a known user's echomail in a packet of another link
};

class MailMaker {
 public:
  explicit MailMaker(uint64_t seed);

  // The number of messages of the next packet: 20 to 500, smaller packets more often.
  size_t NextPacketLength();
  // A whole packet from one of our links: the header, up to messages messages (at least
  // 20 of them, fewer only when messages is smaller) or until the packet holds about
  // byte_budget bytes, and the terminator.
  std::string MakePacket(size_t messages, uint64_t byte_budget);

  const MailCounts& Counts() const { return counts_; }

 private:
  struct Person {
    std::string Name;
    std::string Initials;
    Address Home;
    bool Known = false;
  };
  struct Link {
    Address Node;
    unsigned Weight;
  };

  const Link& PickLink();
  const Person& PickPoster(const Link& link);
  void AppendMessage(std::string& out, const Link& link);
  std::string EchoText(const Person& from, const Person* to, const std::string& area,
                       const Link& link, bool large, bool spam, size_t phrase);
  std::string NetmailText(const Person& from, const Person& to, bool spam, size_t phrase);
  // The 20-byte date field, NUL-padded.
  std::string DateField();
  std::string Route(const Person& from, const Link& link);
  std::string SeenBy(const Link& link);

  // Body text.
  std::string Sentence();
  void AppendParagraph(std::string& out, std::string_view prefix, size_t sentences);
  void AppendSpam(std::string& out, size_t phrase);
  void AppendLarge(std::string& out, size_t bytes);
  std::string Subject(bool reply, bool spam, size_t phrase, bool large);
  std::string Serial();
  size_t PickPlanted();

  Random random_;
  std::vector<Person> domestic_;
  std::vector<Person> foreign_;
  std::vector<Person> at_home_;  // the people of kKnownUserHome, known users included
  std::vector<Link> links_;
  unsigned link_weights_ = 0;
  int32_t last_day_ = 0;
  bool accented_ = false;  // the message being made uses accented words
  MailCounts counts_;
};

// Appends an FTS-0001 type 2 packet header (58 bytes) from one system to another.
void AppendPacketHeader(std::string& out, const Address& from, const Address& to, int year,
                        int month, int day, int hour, int minute, int second);

}  // namespace pakbench
