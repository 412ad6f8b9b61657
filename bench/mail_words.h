#pragma once

// The words, names and phrases of the made-up mail. Code page 437 bytes throughout.

#include <string_view>

namespace pakbench {

// Accented letters are code page 437 bytes, written as octal escapes: an escape never
// takes more than three digits, so the letter after it stays a letter.
inline constexpr std::string_view kFirstNames[] = {
    "Anke",  "Bernd", "Carla",  "Dieter",   "Elke",    "Frank", "Gisela", "Holger",  "Ingrid",
    "Jan",   "Karin", "Lars",   "Monika",   "Norbert", "Olga",  "Peter",  "Renate",  "Stefan",
    "Tilde", "Uwe",   "Vera",   "Wolfgang", "Yvonne",  "Axel",  "Birgit", "Clemens", "Daniel",
    "Emile", "Fiona", "Gerrit", "Hans",     "Ilse",    "Joost", "Kees",   "Luc",     "Marie",
    "Nils",  "Oscar", "Pia",    "Rob",      "Sven",    "Tom",   "Ulla",   "Willem",  "Marta",
    "Pablo", "Ines",  "Rosa",   "Igor",
};
inline constexpr std::string_view kAccentedFirstNames[] = {
    "J\224rg",  "Ren\202",       "Jos\202",      "Fran\207ois", "B\204rbel",     "G\201nther",
    "Bj\224rn", "Th\202r\212se", "Ang\202lique", "No\202l",     "Se\244or Luis",
};

inline constexpr std::string_view kLastNames[] = {
    "Adler",  "Bauer",   "Claassen", "Dekker",   "Eilers",    "Fischer", "Graf",      "Hartmann",
    "Imhof",  "Jansen",  "Keller",   "Lorenz",   "Meyer",     "Nowak",   "Ostrowski", "Peters",
    "Quast",  "Richter", "Schulz",   "Thiel",    "Ulrich",    "Voss",    "Weber",     "Zimmer",
    "Arnold", "Bakker",  "de Vries", "van Dijk", "Dubois",    "Laurent", "Moreau",    "Petit",
    "Garcia", "Lopez",   "Navarro",  "Svensson", "Lindqvist", "Hansen",  "Kowalski",  "Novak",
};
inline constexpr std::string_view kAccentedLastNames[] = {
    "M\201ller",  "Sch\204fer", "K\224hler", "H\204ndler",  "D\201rr",  "L\224ffler",
    "Lef\212vre", "Pe\244a",    "Mu\244oz",  "Fran\207ais", "J\204ger", "Kr\201ger",
};

// The known users have names that the other lists cannot make.
inline constexpr std::string_view kKnownUsers[] = {"Hilde Sommerfeld", "Ottokar Brandt",
                                                   "Lise Vermeer"};

inline constexpr std::string_view kAreas[] = {
    "SYSOP.CHAT",   "NET250.LOCAL",  "TECH.HARDWARE", "RETRO.COMPUTING", "HAM.RADIO",
    "ELECTRONICS",  "ASTRONOMY",     "COOKING",       "BICYCLES",        "GARDENING",
    "WEATHER",      "MUSIC",         "BOOKS",         "TRAVEL",          "GER.TECHNIK",
    "GER.PLAUDER",  "FR.DISCUSSION", "ESP.CHARLA",    "NODELIST.INFO",   "ECHO.LIST",
    "FIDO.HISTORY", "PROGRAMMING",   "RAILWAYS",      "PHOTOGRAPHY",     "OUTDOORS",
    "HOME.REPAIR",  "CHESS",         "GAMES.BOARD",   "MODEMS",          "NEWS.LOCAL",
};

inline constexpr std::string_view kBoards[] = {
    "The Quiet Harbour",   "Northern Lights BBS", "Old Mill Point",         "Riverside Node",
    "Blue Lantern BBS",    "Midnight Signal",     "Cellar Terminal",        "Three Oaks BBS",
    "Lighthouse Point",    "Rusty Modem Corner",  "The Night Owl",          "Windmill Hill BBS",
    "Green Valley Online", "Station 42",          "The Attic Board",        "Caf\202 du Port",
    "Green Tail Mailbox",  "La Casa Pequena",     "Copper Wire BBS",        "The Lost Sheep",
    "Harbour Master BBS",  "Snowfield Systems",   "The Slow Connection",    "Kitchen Table BBS",
    "Orchard Lane",        "Foggy Bottom BBS",    "The Long Distance Call",
};

inline constexpr std::string_view kTearLines[] = {
    "---",
    "--- ",
    "--- offline reader 2.4",
    "--- hand-typed on a rainy evening",
    "--- homebrew editor 0.9b",
    "--- point setup rev 12",
    "--- written on the train",
    "--- notebook 3.1",
};

inline constexpr std::string_view kFunctionWords[] = {
    "the",   "a",    "to",   "of",   "and",  "in",   "is",    "it",    "that",  "for",
    "with",  "on",   "but",  "not",  "have", "was",  "my",    "this",  "you",   "be",
    "at",    "or",   "if",   "do",   "so",   "just", "can",   "all",   "there", "about",
    "from",  "they", "we",   "when", "what", "one",  "would", "some",  "no",    "out",
    "up",    "more", "then", "like", "only", "also", "any",   "than",  "been",  "here",
    "still", "very", "much", "now",  "even", "our",  "your",  "which", "I",     "I",
};

inline constexpr std::string_view kContentWords[] = {
    "modem",     "nodelist", "packet",    "mailer",    "tosser",      "line",      "call",
    "night",     "poll",     "hub",       "node",      "point",       "echo",      "area",
    "message",   "reply",    "sysop",     "board",     "system",      "disk",      "drive",
    "backup",    "cable",    "serial",    "port",      "speed",       "baud",      "connect",
    "session",   "file",     "request",   "archive",   "update",      "version",   "patch",
    "config",    "setting",  "script",    "batch",     "weekend",     "weather",   "garden",
    "bike",      "train",    "coffee",    "kitchen",   "radio",       "antenna",   "tower",
    "signal",    "battery",  "power",     "supply",    "fan",         "noise",     "case",
    "screen",    "monitor",  "keyboard",  "printer",   "paper",       "manual",    "book",
    "library",   "shelf",    "box",       "attic",     "basement",    "neighbour", "friend",
    "family",    "brother",  "sister",    "holiday",   "summer",      "winter",    "morning",
    "evening",   "week",     "month",     "year",      "today",       "yesterday", "tomorrow",
    "problem",   "question", "answer",    "idea",      "reason",      "price",     "shop",
    "road",      "city",     "village",   "river",     "lake",        "mountain",  "snow",
    "rain",      "sun",      "wind",      "storm",     "dog",         "cat",       "bird",
    "tree",      "window",   "door",      "wall",      "roof",        "floor",     "chair",
    "table",     "lamp",     "clock",     "phone",     "number",      "list",      "name",
    "time",      "place",    "thing",     "way",       "work",        "job",       "school",
    "club",      "meeting",  "group",     "people",    "story",       "history",   "music",
    "song",      "record",   "tape",      "film",      "picture",     "camera",    "lens",
    "telescope", "star",     "moon",      "planet",    "sky",         "map",       "compass",
    "engine",    "motor",    "wheel",     "tyre",      "brake",       "chain",     "gear",
    "tool",      "hammer",   "screw",     "solder",    "iron",        "chip",      "memory",
    "processor", "crystal",  "resistor",  "capacitor", "transformer", "relay",     "switch",
    "fuse",      "socket",   "plug",      "wire",      "copper",      "works",     "run",
    "runs",      "use",      "used",      "try",       "tried",       "found",     "think",
    "know",      "see",      "saw",       "get",       "got",         "make",      "made",
    "need",      "want",     "said",      "told",      "asked",       "checked",   "fixed",
    "broke",     "bought",   "sold",      "built",     "wrote",       "read",      "sent",
    "received",  "called",   "moved",     "started",   "stopped",     "changed",   "replaced",
    "cleaned",   "tested",   "installed", "removed",   "opened",      "closed",    "old",
    "new",       "good",     "bad",       "big",       "small",       "long",      "short",
    "fast",      "slow",     "cheap",     "warm",      "cold",        "quiet",     "loud",
    "strange",   "simple",   "broken",    "spare",     "second",      "last",      "next",
    "early",     "late",     "9600",      "2400",      "14400",       "33600",     "486",
    "1994",      "2026",     "3.5",       "12V",       "5V",
};

// Words of the messages written in the language areas, and of a few others.
inline constexpr std::string_view kAccentedWords[] = {
    "f\201r",     "\201ber",   "sch\224n",  "gr\201n",      "M\204rz",   "K\204se",  "caf\202",
    "d\202j\205", "tr\212s",   "ni\244o",   "ma\244ana",    "\202t\202", "s\202rie", "gar\207on",
    "Gr\201sse",  "K\224ln",   "Z\201rich", "fa\207ade",    "na\213ve",  "cr\210pe", "r\202sum\202",
    "a\244o",     "Espa\244a", "\216rger",  "\232bersicht",
};

inline constexpr std::string_view kTopics[] = {
    "Modem init strings",     "Nodelist update this week",  "Backup strategies",
    "Old hardware for sale",  "Weekend poll schedule",      "Soldering station advice",
    "Winter storms",          "Garden plans for spring",    "Packet sizes",
    "Serial cable pinout",    "Echo moderators wanted",     "Antenna height",
    "Kitchen radio repair",   "Bike chain problems",        "Telescope lens cleaning",
    "Coffee machine fuse",    "Tape drive rescue",          "Printer ribbon source",
    "Power supply noise",     "Caf\202 meeting in M\204rz", "Gr\201sse aus K\224ln",
    "Fan noise in the case",  "Mailer session times",       "Hub outage last night",
    "Area list changes",      "Train to the meeting",       "Snow on the antenna",
    "Which tosser settings?", "Crystal for an old board",   "Battery for the clock",
    "Re-capping a monitor",   "Chess problem of the week",  "Recipe for a cold evening",
    "Lake trip in summer",    "Photographs of the tower",   "Books about history",
    "Se\244or, la m\201sica", "Node number changes",        "Our first point",
};

inline constexpr std::string_view kLargeSubjects[] = {
    "Echo rules (monthly posting)", "Weekly statistics", "Frequently asked questions",
    "Area list of the hub",         "Meeting minutes",   "Long story of my first modem",
};

inline constexpr std::string_view kGreetings[] = {
    "Hello All!", "Hi %s!",   "Hallo %s,",      "Moin %s!",  "Good morning %s.",
    "Salut %s!",  "Hola %s!", "Greetings All,", "Hello %s!", "Dear %s,",
};

inline constexpr std::string_view kSignOffs[] = {
    "Bye, %s", "Regards,\r%s", "Cheers, %s",      "73 de %s",
    "Ciao %s", "Tschau, %s",   "Best wishes\r%s", "%s",
};

inline constexpr std::string_view kTimeZones[] = {"0100", "0100",  "0100", "0200",
                                                  "0000", "-0500", "0300", "1000"};
inline constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr std::string_view kWeekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};

inline constexpr std::string_view kUnreadableDates[] = {"", "Unknown date", "?? ??? ??  ??:??:??",
                                                        "32 Foo 26  25:61:00"};

// Hand-written phrases first, then single words; the rest of the 1,000 are made from the
// word lists below.
inline constexpr std::string_view kOwnPhrases[] = {
    "free money",
    "work from home",
    "claim your prize",
    "gratis geld f\201r alle",
    "cheap medication",
    "lottery winner",
    "double your income",
    "no credit check",
    "hot singles nearby",
    "miracle cure",
    "make money fast",
    "limited time offer",
    "risk free investment",
    "urgent business proposal",
    "unclaimed inheritance",
    "bank account details",
    "click here now",
    "earn cash daily",
    "dinero f\240cil",
    "congratulations you have won",
    "lose weight fast",
    "online casino bonus",
    "guaranteed returns",
    "wire transfer fee",
    "secret formula revealed",
    "exclusive members deal",
    "replica watches",
    "pharmacy without prescription",
    "one million dollars",
    "earn from your sofa",
    "gagnez du cash",
    "crypto giveaway",
    "instant approval",
    "act now before midnight",
    "100% satisfaction",
    "be your own boss",
    "cash bonus waiting",
    "dear beneficiary",
    "your account is suspended",
    "verify your password",
};
// Single words as sysops add them to their phrases; the first is the shortest phrase of
// the set of 100.
inline constexpr std::string_view kSpamWords[] = {
    "porn",   "viagra", "casino", "bitcoin", "jackpot",
    "webcam", "escort", "rolex",  "cialis",  "payday",
};
// Words of two and three characters, for the set that adds them to the 100 phrases.
inline constexpr std::string_view kShortSpamWords[] = {"Rx", "$$", "XXX", "18+"};

inline constexpr std::string_view kSpamVerbs[] = {"buy",   "get",  "order", "try",   "win",
                                                  "claim", "find", "grab",  "enjoy", "discover"};
inline constexpr std::string_view kSpamAdjectives[] = {
    "instant",   "cheap",    "free",    "secret",  "guaranteed",
    "exclusive", "discount", "premium", "miracle", "unlimited"};
inline constexpr std::string_view kSpamNouns[] = {
    "loans",        "pills",           "diplomas",     "watches",  "followers",
    "casino chips", "lottery tickets", "crypto coins", "diet tea", "vacation deals"};

inline constexpr std::string_view kSpamLead[] = {
    "Dear friend, this is your chance:", "ATTENTION:",  "Do not miss this:",
    "Only for members of this echo:",    "Hello dear,", "Good news!",
};

}  // namespace pakbench
