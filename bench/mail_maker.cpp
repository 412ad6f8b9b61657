#include "mail_maker.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "mail_words.h"

namespace pakbench {
namespace {

constexpr size_t kPhraseCount = 1000;
constexpr size_t kHundred = 100;  // the phrases of the set of 100

// Days since 1 January 1970 of a civil date, and back.
int32_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int32_t z, int& y, int& m, int& d) {
  z += 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

// The mail was written in the weeks before this day, and packed on it.
constexpr int kPackYear = 2026, kPackMonth = 12, kPackDay = 21;
constexpr int32_t kMailWeeks = 12;

std::string Format(std::string_view pattern, std::string_view value) {
  std::string out;
  size_t at = pattern.find("%s");
  if (at == std::string_view::npos) return std::string(pattern);
  out.append(pattern.substr(0, at));
  out.append(value);
  out.append(pattern.substr(at + 2));
  return out;
}

std::string FirstWord(std::string_view name) {
  return std::string(name.substr(0, name.find(' ')));
}

// The initials of a quote: those of the first and the last word of the name.
std::string InitialsOf(std::string_view name) {
  std::string out(1, name.front());
  size_t last = name.rfind(' ');
  if (last != std::string_view::npos && last + 1 < name.size()) out.push_back(name[last + 1]);
  return out;
}

// A kludge line: the byte 0x01, the text and the line end.
std::string Kludge(std::string_view text) {
  std::string out(1, '\x01');
  out += text;
  out += '\r';
  return out;
}

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

void AppendWord(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

// Appends addresses in the compressed form of SEEN-BY and PATH lines: a node in the net
// of the address before it is written as its node number alone. A line that would pass
// 79 characters is ended, and the next begins with the keyword and a whole address.
void AppendAddressLines(std::string& out, std::string_view keyword,
                        const std::vector<Address>& addresses) {
  std::string line(keyword);
  const Address* previous = nullptr;
  for (const Address& a : addresses) {
    std::string word = previous && previous->Net == a.Net ? std::to_string(a.Node) : a.NetNode();
    if (line.size() + 1 + word.size() > 79 && previous) {
      out += line;
      out += '\r';
      line = std::string(keyword);
      word = a.NetNode();
    }
    line += ' ';
    line += word;
    previous = &a;
  }
  out += line;
  out += '\r';
}

}  // namespace

std::string Address::Full() const {
  std::string out = std::to_string(Zone) + ":" + NetNode();
  if (Point != 0) out += "." + std::to_string(Point);
  return out;
}

std::string Address::NetNode() const {
  return std::to_string(Net) + "/" + std::to_string(Node);
}

std::span<const std::string_view> SpamPhrases() {
  static const std::vector<std::string> kText = [] {
    std::vector<std::string> all(std::begin(kOwnPhrases), std::end(kOwnPhrases));
    all.insert(all.end(), std::begin(kSpamWords), std::end(kSpamWords));
    // "cheap pills" and the like up to 100, then "buy cheap pills" and the like.
    for (size_t shift = 0; all.size() < kHundred; ++shift) {
      for (size_t a = 0; a < std::size(kSpamAdjectives) && all.size() < kHundred; ++a) {
        std::string phrase(kSpamAdjectives[a]);
        phrase += ' ';
        phrase += kSpamNouns[(a + shift) % std::size(kSpamNouns)];
        all.push_back(phrase);
      }
    }
    for (size_t v = 0; v < std::size(kSpamVerbs); ++v) {
      for (size_t a = 0; a < std::size(kSpamAdjectives); ++a) {
        for (size_t n = 0; n < std::size(kSpamNouns) && all.size() < kPhraseCount; ++n) {
          std::string phrase(kSpamVerbs[v]);
          phrase += ' ';
          phrase += kSpamAdjectives[a];
          phrase += ' ';
          phrase += kSpamNouns[(n + v) % std::size(kSpamNouns)];
          all.push_back(phrase);
        }
      }
    }
    return all;
  }();
  static const std::vector<std::string_view> kViews(kText.begin(), kText.end());
  return kViews;
}

std::span<const std::string_view> CommonPhrases() {
  static const std::vector<std::string> kText = [] {
    // A seed of its own, so that the mail stays the same bytes.
    Random random(0x636f6d6d6f6e);
    std::vector<std::string> all;
    while (all.size() < kPhraseCount) {
      const size_t words = 2 + random.Below(3);
      std::string phrase;
      for (size_t w = 0; w < words; ++w) {
        if (w > 0) phrase += ' ';
        // Mostly the function words between content words, as sentences hold them.
        phrase += w % 2 == 1 && random.Chance(0.6) ? random.Pick(kFunctionWords)
                                                   : random.Pick(kContentWords);
      }
      if (std::find(all.begin(), all.end(), phrase) == all.end()) all.push_back(phrase);
    }
    return all;
  }();
  static const std::vector<std::string_view> kViews(kText.begin(), kText.end());
  return kViews;
}

const std::vector<PhraseSet>& PhraseSets() {
  static const std::vector<PhraseSet> kSets = [] {
    const std::span<const std::string_view> all = SpamPhrases();
    auto first = [&all](size_t n) {
      return std::vector<std::string_view>(all.begin(), all.begin() + static_cast<long>(n));
    };
    auto nine_and = [&](std::string_view last) {
      std::vector<std::string_view> set = first(9);
      set.push_back(last);
      return set;
    };
    std::vector<std::string_view> with_short = first(kHundred);
    with_short.insert(with_short.end(), std::begin(kShortSpamWords), std::end(kShortSpamWords));
    return std::vector<PhraseSet>{
        {"1", "1 phrase", first(1)},
        {"10", "10 phrases", first(10)},
        {"10-4", "10, one of 4 chars", nine_and(kSpamWords[0])},
        {"10-2", "10, one of 2 chars", nine_and(kShortSpamWords[0])},
        {"100", "100 phrases", first(kHundred)},
        {"100-short", "100 + 2, 3 chars", with_short},
        {"1000", "1,000 phrases", first(kPhraseCount)},
        {"1000-common", "1,000 common phrases",
         std::vector<std::string_view>(CommonPhrases().begin(), CommonPhrases().end())},
        {"word-3", "1 three-letter word", {kShortSpamWords[2]}},
    };
  }();
  return kSets;
}

const PhraseSet& FindPhraseSet(std::string_view name) {
  for (const PhraseSet& set : PhraseSets()) {
    if (set.Name == name) return set;
  }
  return PhraseSets()[1];
}

bool IsPlanted(size_t phrase) {
  return phrase < 4 || (phrase >= 10 && phrase < 20);
}

std::span<const std::string_view> KnownUsers() {
  return kKnownUsers;
}

void AppendPacketHeader(std::string& out, const Address& from, const Address& to, int year,
                        int month, int day, int hour, int minute, int second) {
  AppendWord(out, from.Node);
  AppendWord(out, to.Node);
  AppendWord(out, static_cast<uint16_t>(year));
  AppendWord(out, static_cast<uint16_t>(month - 1));  // months count from 0 here
  AppendWord(out, static_cast<uint16_t>(day));
  AppendWord(out, static_cast<uint16_t>(hour));
  AppendWord(out, static_cast<uint16_t>(minute));
  AppendWord(out, static_cast<uint16_t>(second));
  AppendWord(out, 0);  // baud
  AppendWord(out, 2);  // packet type
  AppendWord(out, from.Net);
  AppendWord(out, to.Net);
  out.push_back('\0');  // product code
  out.push_back('\0');  // serial number
  out.append(8, '\0');  // no session password
  AppendWord(out, from.Zone);
  AppendWord(out, to.Zone);
  out.append(20, '\0');
}

MailMaker::MailMaker(uint64_t seed) : random_(seed) {
  last_day_ = DaysFromCivil(kPackYear, kPackMonth, kPackDay) - 1;

  auto name = [&] {
    std::string first(random_.Chance(0.08) ? random_.Pick(kAccentedFirstNames)
                                           : random_.Pick(kFirstNames));
    std::string last(random_.Chance(0.08) ? random_.Pick(kAccentedLastNames)
                                          : random_.Pick(kLastNames));
    return first + " " + last;
  };
  auto person = [&](std::string n, Address home) {
    Person p;
    p.Initials = InitialsOf(n);
    p.Name = std::move(n);
    p.Home = home;
    return p;
  };
  for (int i = 0; i < 500; ++i) {
    Address home{2, static_cast<uint16_t>(random_.Between(250, 259)),
                 static_cast<uint16_t>(random_.Between(1, 120)), 0};
    if (random_.Chance(0.15)) home.Point = static_cast<uint16_t>(random_.Between(1, 20));
    if (home.SameNode(kOurAddress)) home.Node = 98;
    domestic_.push_back(person(name(), home));
  }
  // The sysop and points of the node that may only send through its hub, and a system
  // whose PATH never begins with itself.
  for (uint16_t point = 0; point < 4; ++point) {
    domestic_.push_back(person(name(), Address{2, 251, 5, point}));
  }
  domestic_.push_back(person(name(), Address{2, 259, 3, 0}));
  for (int i = 0; i < 150; ++i) {
    Address home{static_cast<uint16_t>(random_.Chance(0.7) ? 1 : 3),
                 static_cast<uint16_t>(random_.Between(100, 499)),
                 static_cast<uint16_t>(random_.Between(1, 300)), 0};
    foreign_.push_back(person(name(), home));
  }
  for (size_t i = 0; i < std::size(kKnownUsers); ++i) {
    Person p = person(std::string(kKnownUsers[i]), Address{2, 250, 12, static_cast<uint16_t>(i)});
    p.Known = true;
    at_home_.push_back(p);
  }
  for (uint16_t point = 3; point < 8; ++point) {
    at_home_.push_back(person(name(), Address{2, 250, 12, point}));
  }

  links_ = {
      {Address{2, 250, 1, 0}, 35},  {Address{2, 251, 1, 0}, 20}, {Address{2, 254, 1, 0}, 25},
      {Address{2, 250, 12, 0}, 10}, {Address{2, 253, 7, 0}, 10},
  };
  for (const Link& link : links_) link_weights_ += link.Weight;
}

size_t MailMaker::NextPacketLength() {
  double u = random_.Unit();
  return 20 + static_cast<size_t>(u * u * 481.0);
}

const MailMaker::Link& MailMaker::PickLink() {
  uint64_t w = random_.Below(link_weights_);
  for (const Link& link : links_) {
    if (w < link.Weight) return link;
    w -= link.Weight;
  }
  return links_.front();
}

const MailMaker::Person& MailMaker::PickPoster(const Link& link) {
  if (link.Node.SameNode(Address{2, 250, 12, 0}) && random_.Chance(0.6)) {
    return random_.Pick(std::span<const Person>(at_home_));
  }
  if (link.Node.SameNode(Address{2, 253, 7, 0}) && random_.Chance(0.6)) {
    return random_.Pick(std::span<const Person>(foreign_));
  }
  if (random_.Chance(0.003)) return random_.Pick(std::span<const Person>(at_home_));
  return random_.Pick(std::span<const Person>(domestic_));
}

std::string MailMaker::MakePacket(size_t messages, uint64_t byte_budget) {
  const Link& link = PickLink();
  std::string out;
  out.reserve(std::min<uint64_t>(byte_budget, messages * 3000) + 4096);
  AppendPacketHeader(out, link.Node, kOurAddress, kPackYear, kPackMonth, kPackDay,
                     static_cast<int>(random_.Below(24)), static_cast<int>(random_.Below(60)),
                     static_cast<int>(random_.Below(60)));
  const size_t minimum = std::min<size_t>(messages, 20);
  for (size_t i = 0; i < messages; ++i) {
    if (i >= minimum && out.size() + 2 >= byte_budget) break;
    AppendMessage(out, link);
  }
  out.append(2, '\0');
  ++counts_.Packets;
  return out;
}

void MailMaker::AppendMessage(std::string& out, const Link& link) {
  const Person& from = PickPoster(link);
  const bool netmail = random_.Chance(0.12);
  const bool large = !netmail && random_.Chance(0.002);
  const bool spam = !large && random_.Chance(netmail ? 0.01 : 0.004);
  const size_t phrase = spam ? PickPlanted() : 0;
  const bool reply = !large && !spam && random_.Chance(netmail ? 0.4 : 0.65);
  const Person* to = nullptr;
  if (netmail || reply) {
    to = &random_.Pick(std::span<const Person>(random_.Chance(0.2) ? foreign_ : domestic_));
  }

  const std::string area(random_.Pick(kAreas));
  accented_ = area.starts_with("GER.") || area.starts_with("FR.") || area.starts_with("ESP.") ||
              random_.Chance(0.05);
  std::string date = DateField();
  std::string subject = Subject(reply, spam, phrase, large);
  std::string text;
  if (netmail) {
    text = NetmailText(from, *to, spam, phrase);
    ++counts_.Netmail;
  } else {
    if (from.Known && !link.Node.SameNode(from.Home)) ++counts_.KnownUserAway;
    text = EchoText(from, to, area, link, large, spam, phrase);
    ++counts_.Echomail;
  }
  if (large) ++counts_.Large;
  if (spam) {
    ++counts_.Spam;
    if (phrase < 1) ++counts_.SpamInSet1;
    if (phrase < 10) ++counts_.SpamInSet10;
    if (phrase < 100) ++counts_.SpamInSet100;
  }
  std::string to_name = to && (netmail || random_.Chance(0.8)) ? to->Name : "All";
  auto has_accent = [](std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
      auto b = static_cast<unsigned char>(c);
      return b >= 0x80 && b <= 0xA5;
    });
  };
  if (has_accent(text) || has_accent(from.Name) || has_accent(to_name) || has_accent(subject)) {
    ++counts_.Accented;
  }
  ++counts_.Messages;

  AppendWord(out, 2);
  const Address& orig = netmail ? from.Home : link.Node;
  const Address& dest = netmail ? to->Home : kOurAddress;
  AppendWord(out, orig.Node);
  AppendWord(out, dest.Node);
  AppendWord(out, orig.Net);
  AppendWord(out, dest.Net);
  AppendWord(out, netmail ? (random_.Chance(0.5) ? 0x0081 : 0x0001) : 0);  // private, kill/sent
  AppendWord(out, 0);
  out += date;
  out.append(to_name.substr(0, 36));
  out.push_back('\0');
  out.append(std::string_view(from.Name).substr(0, 36));
  out.push_back('\0');
  out.append(std::string_view(subject).substr(0, 72));
  out.push_back('\0');
  out += text;
  out.push_back('\0');
}

std::string MailMaker::DateField() {
  char buffer[48];
  double u = random_.Unit();
  int32_t day = last_day_ - static_cast<int32_t>(u * u * kMailWeeks * 7);
  int h = static_cast<int>(random_.Below(24)), mi = static_cast<int>(random_.Below(60)),
      s = static_cast<int>(random_.Below(60));
  std::string field;
  if (random_.Chance(0.0003)) {
    ++counts_.BadDates;
    field = random_.Pick(kUnreadableDates);
  } else if (random_.Chance(0.0002)) {
    ++counts_.JunkDates;
    field = "01 Jan 80  00:00:00";
  } else {
    if (random_.Chance(0.0005)) {
      ++counts_.OldDates;
      day = DaysFromCivil(static_cast<int>(random_.Between(2009, 2015)), 6, 15) +
            static_cast<int32_t>(random_.Below(180));
    }
    int y, m, d;
    CivilFromDays(day, y, m, d);
    if (random_.Chance(0.03)) {
      ++counts_.SeadogDates;
      const int weekday = ((day % 7) + 7) % 7;
      std::snprintf(buffer, sizeof buffer, "%s %2d %s %02d %02d:%02d", kWeekdays[weekday].data(), d,
                    kMonths[m - 1].data(), y % 100, h, mi);
    } else {
      std::snprintf(buffer, sizeof buffer, "%02d %s %02d  %02d:%02d:%02d", d, kMonths[m - 1].data(),
                    y % 100, h, mi, s);
    }
    field = buffer;
  }
  field.resize(20, '\0');
  field[19] = '\0';
  return field;
}

std::string MailMaker::Serial() {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(random_.Next() >> 32));
  return buffer;
}

size_t MailMaker::PickPlanted() {
  for (;;) {
    size_t phrase = random_.Below(20);
    if (IsPlanted(phrase)) return phrase;
  }
}

std::string MailMaker::Sentence() {
  std::string out;
  const size_t words = random_.Between(4, 16);
  for (size_t i = 0; i < words; ++i) {
    if (i > 0) out += random_.Chance(0.06) ? ", " : " ";
    std::string_view w = random_.Chance(0.45)                ? random_.Pick(kFunctionWords)
                         : accented_ && random_.Chance(0.12) ? random_.Pick(kAccentedWords)
                                                             : random_.Pick(kContentWords);
    size_t start = out.size();
    out += w;
    if (i == 0) out[start] = AsciiUpper(out[start]);
  }
  static constexpr char kEnds[] = {'.', '.', '.', '.', '?', '!'};
  out += random_.Pick(kEnds);
  return out;
}

void MailMaker::AppendParagraph(std::string& out, std::string_view prefix, size_t sentences) {
  const size_t width = prefix.empty() ? random_.Between(64, 78) : 76;
  std::string line(prefix);
  for (size_t i = 0; i < sentences; ++i) {
    std::string s = Sentence();
    size_t p = 0;
    while (p < s.size()) {
      size_t q = s.find(' ', p);
      if (q == std::string::npos) q = s.size();
      std::string_view word(s.data() + p, q - p);
      if (line.size() > prefix.size() && line.size() + 1 + word.size() > width) {
        out += line;
        out += '\r';
        line = std::string(prefix);
      }
      if (line.size() > prefix.size()) line += ' ';
      line += word;
      p = q + 1;
    }
  }
  out += line;
  out += '\r';
}

void MailMaker::AppendSpam(std::string& out, size_t phrase) {
  std::string text(SpamPhrases()[phrase]);
  switch (random_.Below(3)) {
    case 0:
      break;
    case 1:
      for (char& c : text) c = AsciiUpper(c);
      break;
    default:
      text[0] = AsciiUpper(text[0]);
      break;
  }
  out += random_.Pick(kSpamLead);
  out += "\r\r";
  out += text;
  out += "! Reply today, this offer is only for you.\r";
  AppendParagraph(out, "", random_.Between(1, 3));
  if (random_.Chance(0.5)) {
    out += "Once more: ";
    out += text;
    out += ".\r";
  }
}

void MailMaker::AppendLarge(std::string& out, size_t bytes) {
  const size_t end = out.size() + bytes;
  int section = 1;
  const bool table = random_.Chance(0.4);
  while (out.size() < end) {
    if (table) {
      char buffer[128];
      const Person& p = random_.Pick(std::span<const Person>(domestic_));
      std::snprintf(buffer, sizeof buffer, "  %-14s %-34s %6u msgs %5.1f%%\r",
                    p.Home.Full().c_str(), p.Name.c_str(),
                    static_cast<unsigned>(random_.Between(1, 2500)), random_.Unit() * 20.0);
      out += buffer;
      if (random_.Chance(0.02)) out += "\r";
    } else {
      out += "== Section " + std::to_string(section++) + " ==\r\r";
      const size_t paragraphs = random_.Between(2, 6);
      for (size_t i = 0; i < paragraphs; ++i) {
        AppendParagraph(out, "", random_.Between(2, 7));
        out += '\r';
      }
    }
  }
}

std::string MailMaker::Subject(bool reply, bool spam, size_t phrase, bool large) {
  if (large) return std::string(random_.Pick(kLargeSubjects));
  if (spam && random_.Chance(0.3)) {
    std::string s(SpamPhrases()[phrase]);
    s[0] = AsciiUpper(s[0]);
    return s + "!!!";
  }
  if (spam) return "An offer for you";
  std::string s(random_.Pick(kTopics));
  return reply ? "Re: " + s : s;
}

std::string MailMaker::EchoText(const Person& from, const Person* to, const std::string& area,
                                const Link& link, bool large, bool spam, size_t phrase) {
  std::string out = "AREA:" + area + "\r";
  if (random_.Chance(0.97)) {
    Address msgid_address = from.Home;
    if (random_.Chance(0.003)) {
      ++counts_.WrongMsgId;
      msgid_address = random_.Pick(std::span<const Person>(domestic_)).Home;
      if (msgid_address.SameNode(from.Home)) {
        msgid_address.Node = static_cast<uint16_t>(msgid_address.Node + 1);
      }
    }
    out += Kludge("MSGID: " + msgid_address.Full() + " " + Serial());
  }
  if (to && random_.Chance(0.9)) out += Kludge("REPLY: " + to->Home.Full() + " " + Serial());
  if (random_.Chance(0.8)) out += Kludge("TZUTC: " + std::string(random_.Pick(kTimeZones)));
  if (random_.Chance(0.7)) out += Kludge("CHRS: CP437 2");

  const std::string own_first = FirstWord(from.Name);
  if (spam) {
    AppendSpam(out, phrase);
  } else {
    std::string greeting(random_.Pick(kGreetings));
    out += Format(greeting, to ? FirstWord(to->Name) : std::string("All"));
    out += "\r\r";
    if (large) {
      AppendLarge(out, random_.Between(20 * 1024, 60 * 1024));
    } else {
      const size_t blocks = random_.Between(1, 5);
      for (size_t b = 0; b < blocks; ++b) {
        if (to && random_.Chance(0.7)) {
          const std::string prefix = " " + to->Initials + "> ";
          AppendParagraph(out, prefix, random_.Between(1, 4));
          out += '\r';
        }
        AppendParagraph(out, "", random_.Between(2, 7));
        out += '\r';
      }
    }
    if (random_.Chance(0.002)) {
      // A forwarded message, tail and all: a second Origin line.
      ++counts_.ExtraOrigin;
      const Person& original = random_.Pick(std::span<const Person>(domestic_));
      out += " * Forwarded from area " + std::string(random_.Pick(kAreas)) + "\r";
      out += " * Originally by: " + original.Name + ", " + original.Home.Full() + "\r\r";
      AppendParagraph(out, "", random_.Between(2, 5));
      out += "--- \r * Origin: " + std::string(random_.Pick(kBoards)) + " (" +
             original.Home.Full() + ")\r\r";
    }
    out += Format(random_.Pick(kSignOffs), own_first);
    out += "\r\r";
  }
  out += random_.Pick(kTearLines);
  out += "\r * Origin: ";
  out += random_.Pick(kBoards);
  out += " (" + from.Home.Full() + (random_.Chance(0.05) ? "@fidonet" : "") + ")\r";
  out += SeenBy(link);
  out += Route(from, link);
  return out;
}

std::string MailMaker::NetmailText(const Person& from, const Person& to, bool spam, size_t phrase) {
  std::string out = Kludge("INTL " + std::to_string(to.Home.Zone) + ":" + to.Home.NetNode() + " " +
                           std::to_string(from.Home.Zone) + ":" + from.Home.NetNode());
  if (from.Home.Point != 0) out += Kludge("FMPT " + std::to_string(from.Home.Point));
  if (to.Home.Point != 0) out += Kludge("TOPT " + std::to_string(to.Home.Point));
  out += Kludge("MSGID: " + from.Home.Full() + " " + Serial());
  if (random_.Chance(0.8)) out += Kludge("TZUTC: " + std::string(random_.Pick(kTimeZones)));
  if (random_.Chance(0.6)) out += Kludge("CHRS: CP437 2");
  if (spam) {
    AppendSpam(out, phrase);
  } else {
    out += Format(random_.Pick(kGreetings), FirstWord(to.Name)) + "\r\r";
    const size_t paragraphs = random_.Between(1, 4);
    for (size_t i = 0; i < paragraphs; ++i) {
      AppendParagraph(out, "", random_.Between(1, 5));
      out += '\r';
    }
    out += Format(random_.Pick(kSignOffs), FirstWord(from.Name)) + "\r\r";
  }
  if (random_.Chance(0.7)) {
    out += random_.Pick(kTearLines);
    out += '\r';
  }
  if (random_.Chance(0.3)) {
    out += " * Origin: " + std::string(random_.Pick(kBoards)) + " (" + from.Home.Full() + ")\r";
  }
  const size_t vias = random_.Between(1, 3);
  for (size_t i = 0; i < vias; ++i) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "\x01Via 2:%u/1 @%04d%02d%02d.%02u%02u%02u.UTC\r",
                  static_cast<unsigned>(random_.Between(250, 259)), kPackYear, kPackMonth,
                  kPackDay - 1, static_cast<unsigned>(random_.Below(24)),
                  static_cast<unsigned>(random_.Below(60)),
                  static_cast<unsigned>(random_.Below(60)));
    out += buffer;
  }
  return out;
}

std::string MailMaker::SeenBy(const Link& link) {
  std::vector<Address> seen = {kOurAddress, Address{2, link.Node.Net, link.Node.Node, 0}};
  const size_t extra = random_.Between(3, 25);
  for (size_t i = 0; i < extra; ++i) {
    seen.push_back(Address{2, static_cast<uint16_t>(random_.Between(250, 259)),
                           static_cast<uint16_t>(random_.Between(1, 120)), 0});
  }
  std::sort(seen.begin(), seen.end(), [](const Address& a, const Address& b) {
    return a.Net != b.Net ? a.Net < b.Net : a.Node < b.Node;
  });
  seen.erase(std::unique(seen.begin(), seen.end(),
                         [](const Address& a, const Address& b) { return a.SameNode(b); }),
             seen.end());
  std::string out;
  AppendAddressLines(out, "SEEN-BY:", seen);
  return out;
}

std::string MailMaker::Route(const Person& from, const Link& link) {
  const Address origin{from.Home.Zone, from.Home.Net, from.Home.Node, 0};
  auto in = [](const std::vector<Address>& hops, const Address& a) {
    return std::any_of(hops.begin(), hops.end(), [&](const Address& h) { return h.SameNode(a); });
  };
  std::vector<Address> hops;
  // At most one planted fault per PATH: the check reports only the first it meets.
  bool fault = false;
  const bool always_wrong = origin.NetNode() == kAlwaysWrong;
  if (always_wrong || random_.Chance(0.003)) {
    // Mail that enters the network somewhere else than its Origin line says: neither of
    // the first two hops is in the origin's net.
    if (!always_wrong) {
      ++counts_.WrongPath;
      fault = true;
    }
    for (uint16_t net = 256; hops.size() < 2; ++net) {
      if (net != origin.Net) hops.push_back(Address{2, net, 1, 0});
    }
  } else {
    hops.push_back(origin);
    const bool forced = origin.NetNode() == kForcedNode;
    if (forced && random_.Chance(0.03)) {
      ++counts_.ForcedPath;
      fault = true;
      hops.push_back(Address{2, 250, 1, 0});
    } else if (origin.Node != 1 && (forced || random_.Chance(0.85))) {
      hops.push_back(Address{origin.Zone, origin.Net, 1, 0});
    }
  }
  const size_t between = random_.Chance(0.1) ? random_.Between(4, 14) : random_.Between(0, 2);
  for (size_t i = 0; i < between; ++i) {
    Address hub{2, static_cast<uint16_t>(random_.Between(240, 299)),
                static_cast<uint16_t>(random_.Chance(0.7) ? 1 : random_.Between(2, 30)), 0};
    if (origin.Zone != 2) hub.Net = static_cast<uint16_t>(random_.Between(100, 499));
    // The systems of the path rules appear only where a fault is planted.
    const std::string text = hub.NetNode();
    if (!in(hops, hub) && !hub.SameNode(link.Node) && !hub.SameNode(kOurAddress) &&
        text != kForcedNode && text != kAlwaysWrong) {
      hops.push_back(hub);
    }
  }
  if (!in(hops, link.Node)) hops.push_back(link.Node);
  if (!fault && hops.size() >= 3 && random_.Chance(0.002)) {
    // The node of the forced path is not repeated: its second hop would break that rule
    // before the loop is seen.
    const size_t from_index = random_.Below(hops.size() - 1);
    if (hops[from_index].NetNode() != kForcedNode) {
      ++counts_.Loops;
      fault = true;
      const uint64_t at = random_.Between(from_index + 1, hops.size() - 1);
      hops.insert(hops.begin() + static_cast<std::ptrdiff_t>(at), hops[from_index]);
    }
  }
  if (!fault && hops.size() >= 2 && random_.Chance(0.001)) {
    // Not right after the node of the forced path, for the same reason.
    ++counts_.OwnAddress;
    uint64_t at = random_.Between(1, hops.size() - 1);
    if (hops[at - 1].NetNode() == kForcedNode) ++at;
    hops.insert(hops.begin() + static_cast<std::ptrdiff_t>(at), kOurAddress);
  }

  std::string out;
  if (random_.Chance(0.001)) {
    // A broken tosser: an earlier PATH line cut off from the block by a SEEN-BY line.
    ++counts_.ExtraPath;
    out += "\x01PATH: " + hops.front().NetNode() + "\rSEEN-BY: " + kOurAddress.NetNode() + "\r";
  }
  AppendAddressLines(out, "\x01PATH:", hops);
  return out;
}

}  // namespace pakbench
