// Writes the example inbound of the demo: a few packets as a hub receives them, with
// clean echomail, spam, a looping PATH, a wrong MSGID, a date out of the window, and a
// file that is no packet. The packets are committed; this program shows how they were
// made and makes them again: make_inbound DIRECTORY

#include <cstdio>
#include <string>

#include "support/files.h"
#include "support/packet_builder.h"

namespace {

using testing_support::Message;
using testing_support::PacketBuilder;

Message Echo(const std::string& area, const std::string& from, const std::string& subject,
             const std::string& body, const std::string& origin_address,
             const std::string& msgid_address, const std::string& path) {
  Message m;
  // The message header carries the origin's net and node, as a tosser writes it.
  size_t colon = origin_address.find(':'), slash = origin_address.find('/');
  m.OrigNet = static_cast<uint16_t>(std::stoi(origin_address.substr(colon + 1, slash - colon - 1)));
  m.OrigNode = static_cast<uint16_t>(std::stoi(origin_address.substr(slash + 1)));
  m.From = from;
  m.To = "All";
  m.Subject = subject;
  m.DateTime = "14 Dec 26  09:12:44";
  m.Text = "AREA:" + area + "\r\x01MSGID: " + msgid_address + " 6a1f03c2\r" + body +
           "\r--- vi and a shell script\r * Origin: Somewhere in the Rhine valley (" +
           origin_address + ")\rSEEN-BY: 250/1 12 13 20\r\x01PATH: " + path + "\r";
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_inbound DIRECTORY\n");
    return 2;
  }
  std::string dir = argv[1];

  // Clean echomail from 250/12.
  PacketBuilder clean(12, 250);
  clean.Add(Echo("LINUX.GER", "Anna Berger", "Kernel 6.12 on old hardware",
                 "Hallo zusammen,\r\rhas anyone tried the new kernel on a 486?\r", "2:250/12",
                 "2:250/12", "250/12 1"));
  clean.Add(Echo("LINUX.GER", "Bernd Kraus", "Re: Kernel 6.12 on old hardware",
                 "AB> has anyone tried the new kernel on a 486?\r\rYes, it boots in an hour.\r",
                 "2:250/13", "2:250/13", "250/13 1"));
  clean.Add(Echo("FIDO.TECH", "Anna Berger", "Packet formats",
                 "Type 2 packets are still everywhere.\r", "2:250/12", "2:250/12", "250/12 1"));
  clean.Terminator();
  testing_support::WriteFile(dir + "/0000a001.pkt", clean.Bytes());

  // Spam from 250/20: the whole packet is held back.
  PacketBuilder spam(20, 250);
  spam.Add(Echo("FIDO.TECH", "Mr Lucky", "FREE MONEY for every sysop",
                "Send your bank details today.\r", "2:250/20", "2:250/20", "250/20 1"));
  spam.Add(Echo("FIDO.TECH", "Mr Lucky", "Re: FREE MONEY", "Still waiting for your details.\r",
                "2:250/20", "2:250/20", "250/20 1"));
  spam.Terminator();
  testing_support::WriteFile(dir + "/0000a002.pkt", spam.Bytes());

  // Mixed mail from 250/13: a looping PATH and a wrong MSGID are moved out.
  PacketBuilder mixed(13, 250);
  mixed.Add(Echo("LINUX.GER", "Carla Dietz", "Backups", "Tar still works.\r", "2:250/13",
                 "2:250/13", "250/13 1"));
  mixed.Add(Echo("LINUX.GER", "Dieter Eck", "Looping", "This one went round in circles.\r",
                 "2:250/30", "2:250/30", "250/30 31 1 31 13 1"));
  mixed.Add(Echo("FIDO.TECH", "Carla Dietz", "Re: Packet formats", "And type 2+ as well.\r",
                 "2:250/13", "2:250/13", "250/13 1"));
  mixed.Add(Echo("FIDO.TECH", "Eva Fuchs", "Who am I?", "My MSGID says otherwise.\r", "2:250/40",
                 "2:250/41", "250/40 1"));
  mixed.Add(Echo("LINUX.GER", "Carla Dietz", "Re: Backups", "And rsync.\r", "2:250/13", "2:250/13",
                 "250/13 1"));
  mixed.Terminator();
  testing_support::WriteFile(dir + "/0000a003.pkt", mixed.Bytes());

  // Netmail dated far in the future: noted in the log, the packet stays.
  PacketBuilder future(14, 250);
  Message netmail;
  netmail.OrigNode = 14;
  netmail.From = "Time Traveller";
  netmail.To = "Sysop";
  netmail.Subject = "Greetings from the future";
  netmail.DateTime = "01 Jan 79  00:00:01";
  netmail.Text = "\x01MSGID: 2:250/14 00000001\rSee you in 2079.\r";
  future.Add(netmail);
  future.Terminator();
  testing_support::WriteFile(dir + "/0000a004.pkt", future.Bytes());

  // A file that is too short to be a packet.
  testing_support::WriteFile(dir + "/0000a005.pkt", "not a packet\n");
  return 0;
}
