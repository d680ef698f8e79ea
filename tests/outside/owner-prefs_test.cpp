// owner-prefs-cgi run as the web server runs it: each request's answer, the
// installation fields it changed and the settings notification it sent.
#include "setter-rig.h"

namespace {

using namespace setter_rig;

// Fixture for owner-prefs-cgi: reset fixes the installation fields before each case, and check
// compares user_fields afterwards against the case's expected changes.
class Owner_prefs_test : public Setter_test {
protected:
    // An indoor spa in English and metric units, at the version 4 address 0.0.0.0.
    static void reset()
    {
        User_set_type(3);
        User_set_volume(10.0f);
        User_set_lang(0);
        User_set_unit(0);
        User_set_user_notification(0);
        User_set_professional_notification(0);
        User_set_ip_addr(USER_DEFAULT_IP_ADDRESS);
        // An offset other than the 3600 and 0 the cases send, so storing either shows as a change.
        User_set_time_offset(7200);
    }

    void check(const std::vector<Case> &cases) { check_cases("owner-prefs-cgi", cases, reset, user_fields); }
};

TEST_F(Owner_prefs_test, InstallationTypeChangesOnlyWhenAHalfIsGiven)
{
    // stored(type) makes a before-hook that starts a case from a type other than reset's 3.
    auto stored = [](int type) { return [type] { User_set_type(type); }; };
    // The stored type joins two halves, pool or spa and indoor or outdoor (1 indoor pool, 0
    // outdoor pool, 3 indoor spa, 2 outdoor spa); a given half replaces its own and keeps the
    // other. type is a pool when piscine appears in the text in any case or the number is exactly
    // 1, and a number such as 11 means spa; abris is indoor only for _INT in any case. The
    // notification sends the normalised words.
    check({
        {"nothing: the type stays", "", "true", 0, "updateSyst.php?&api=@", ""},
        {"only a volume: the type stays", "vol=30", "true", 0, "updateSyst.php?vol=30.000000&&api=@", "volume=30"},
        {"piscine: an indoor pool", "type=piscine", "true", 0, "updateSyst.php?type=piscine&&api=@", "type=1"},
        {"piscine in capitals inside a text", "type=LA%20PISCINE", "true", 0, "updateSyst.php?type=piscine&&api=@",
         "type=1"},
        {"exactly 1 is a pool", "type=1", "true", 0, "updateSyst.php?type=piscine&&api=@", "type=1"},
        {"11 is a spa, indoor kept", "type=11", "true", 0, "updateSyst.php?type=spa&&api=@", "type=3", {},
         stored(1)},
        {"pool kept outdoor", "type=piscine", "true", 0, "updateSyst.php?type=piscine&&api=@", "type=0", {},
         stored(2)},
        {"outdoor spa", "type=spa&abris=_EXT", "true", 0, "updateSyst.php?type=spa&abris=_EXT&&api=@", "type=2"},
        {"indoor in any case, spa kept", "abris=_int", "true", 0, "updateSyst.php?abris=_INT&&api=@", "type=3", {},
         stored(2)},
        {"anything else is outdoor", "abris=inside", "true", 0, "updateSyst.php?abris=_EXT&&api=@", "type=2"},
        {"outdoor pool", "abris=_EXT&type=Piscine", "true", 0, "updateSyst.php?type=piscine&abris=_EXT&&api=@",
         "type=0"},
        {"empty type is not given", "type=", "true", 0, "updateSyst.php?&api=@", ""},
    });
}

TEST_F(Owner_prefs_test, LanguageAndUnits)
{
    // Only the first two letters count, lowered: en, fr, es, it, de and jp store 0, 1, 2, 3, 4 and
    // 5; en is sent although 0 changes nothing, while pt or a single letter sends nothing. A unit
    // is taken when the text begins with imperial or metric in any case.
    check({
        {"french cut to fr", "lang=french", "true", 0, "updateSyst.php?lang=fr&&api=@", "lang=1"},
        {"english stays 0, sent", "lang=english", "true", 0, "updateSyst.php?lang=en&&api=@", ""},
        {"ES", "lang=ES", "true", 0, "updateSyst.php?lang=es&&api=@", "lang=2"},
        {"Deutsch", "lang=Deutsch", "true", 0, "updateSyst.php?lang=de&&api=@", "lang=4"},
        {"it", "lang=it", "true", 0, "updateSyst.php?lang=it&&api=@", "lang=3"},
        {"jp", "lang=jp", "true", 0, "updateSyst.php?lang=jp&&api=@", "lang=5"},
        {"pt: nothing", "lang=pt", "true", 0, "updateSyst.php?&api=@", ""},
        {"one letter: nothing", "lang=f", "true", 0, "updateSyst.php?&api=@", ""},
        {"Imperial and more", "unit=Imperial%20units", "true", 0, "updateSyst.php?unit=imperial&&api=@", "unit=1"},
        {"METRIC", "unit=METRIC", "true", 0, "updateSyst.php?unit=metric&&api=@", "unit=0", {},
         [] { User_set_unit(1); }},
        {"imperia: nothing", "unit=imperia", "true", 0, "updateSyst.php?&api=@", ""},
        {"metre: nothing", "unit=metre", "true", 0, "updateSyst.php?&api=@", ""},
    });
}

TEST_F(Owner_prefs_test, Numbers)
{
    // Volume is sent with six decimals and refused when not a finite number; contrat saturates at
    // 2147483647; contract 0 is stored with the other fields but sends no notification at all;
    // time-offset is stored and never sent. Pieces follow the fixed order of the last case, not
    // the query's order.
    check({
        {"volume with six decimals", "vol=42.5", "true", 0, "updateSyst.php?vol=42.500000&&api=@", "volume=42.5"},
        {"volume not a number", "vol=big", "true", 0, "updateSyst.php?&api=@", ""},
        {"volume inf", "vol=inf", "true", 0, "updateSyst.php?&api=@", ""},
        {"volume nan", "vol=NaN", "true", 0, "updateSyst.php?&api=@", ""},
        {"contract 2", "contrat=2", "true", 0, "updateSyst.php?contrat=2&&api=@", "contract=2"},
        {"contract saturates", "contrat=99999999999", "true", 0, "updateSyst.php?contrat=2147483647&&api=@",
         "contract=2147483647"},
        {"contract 0: stored first, nothing sent", "contrat=0&nuser=1", "true", 0, "", "contract=0, nuser=1"},
        {"notifications", "nuser=3&npro=-1", "true", 0, "updateSyst.php?nuser=3&npro=-1&&api=@", "nuser=3, npro=-1"},
        {"time offset stored, never sent", "time-offset=3600", "true", 0, "updateSyst.php?&api=@", "offset=3600"},
        {"time offset not a number", "time-offset=one", "true", 0, "updateSyst.php?&api=@", ""},
        {"every field, pieces in their fixed order",
         "time-offset=0&ip=10.0.0.2&npro=2&nuser=1&contrat=3&vol=55&unit=imperial&lang=fr&abris=_INT&type=spa",
         "true", 0,
         "updateSyst.php?type=spa&abris=_INT&lang=fr&unit=imperial&vol=55.000000&contrat=3&nuser=1&npro=2"
         "&ip=10.0.0.2&&api=@",
         "volume=55, lang=1, unit=1, contract=3, nuser=1, npro=2, ip=v4 10.0.0.2, offset=0"},
    });
}

TEST_F(Owner_prefs_test, IpAddress)
{
    // Eight zero groups as the notification sends them, each colon percent-encoded as %3A.
    const std::string zeros = "0%3A0%3A0%3A0%3A0%3A0%3A0%3A0";
    auto sent = [](const std::string &ip) { return "updateSyst.php?ip=" + ip + "&&api=@"; };
    // Version 4 takes four decimal numbers with no range test, each saturated to the int range,
    // trailing text ignored. Version 6 takes hexadecimal groups written back in lower case, fills
    // a double colon with zeros, stops after eight groups, at a second double colon or at a zone,
    // saturates a group at ffffffff with no four-digit limit, and refuses seven groups without a
    // double colon, a non-hexadecimal start or a lone trailing colon. Three numbers fit neither
    // version.
    check({
        {"version 4, no range test", "ip=192.168.1.300", "true", 0, sent("192.168.1.300"), "ip=v4 192.168.1.300"},
        {"version 4, text after it ignored", "ip=10.1.2.3%2F24", "true", 0, sent("10.1.2.3"), "ip=v4 10.1.2.3"},
        {"version 4 numbers saturate", "ip=-1.2.3.99999999999", "true", 0, sent("-1.2.3.2147483647"),
         "ip=v4 -1.2.3.2147483647"},
        {"three numbers: refused by both", "ip=10.1.2", "true", 0, "updateSyst.php?&api=@", ""},
        {"a double colon alone", "ip=%3A%3A", "true", 0, sent(zeros), "ip=v6 0:0:0:0:0:0:0:0"},
        {"::1", "ip=%3A%3A1", "true", 0, sent("0%3A0%3A0%3A0%3A0%3A0%3A0%3A1"), "ip=v6 0:0:0:0:0:0:0:1"},
        {"1::", "ip=1%3A%3A", "true", 0, sent("1%3A0%3A0%3A0%3A0%3A0%3A0%3A0"), "ip=v6 1:0:0:0:0:0:0:0"},
        {"two groups each side", "ip=fe80%3A1%3A%3AA%3Ab", "true", 0, sent("fe80%3A1%3A0%3A0%3A0%3A0%3Aa%3Ab"),
         "ip=v6 fe80:1:0:0:0:0:a:b"},
        {"eight groups", "ip=1%3A2%3A3%3A4%3A5%3A6%3A7%3A8", "true", 0, sent("1%3A2%3A3%3A4%3A5%3A6%3A7%3A8"),
         "ip=v6 1:2:3:4:5:6:7:8"},
        {"text after eight groups ignored", "ip=1%3A2%3A3%3A4%3A5%3A6%3A7%3A8%3A9", "true", 0,
         sent("1%3A2%3A3%3A4%3A5%3A6%3A7%3A8"), "ip=v6 1:2:3:4:5:6:7:8"},
        {"seven groups without a double colon", "ip=1%3A2%3A3%3A4%3A5%3A6%3A7", "true", 0, "updateSyst.php?&api=@",
         ""},
        {"a second double colon ignored", "ip=%3A%3A1%3A%3A2", "true", 0, sent("0%3A0%3A0%3A0%3A0%3A0%3A0%3A1"),
         "ip=v6 0:0:0:0:0:0:0:1"},
        {"zone after the address ignored", "ip=fe80%3A%3A1%25eth0", "true", 0,
         sent("fe80%3A0%3A0%3A0%3A0%3A0%3A0%3A1"), "ip=v6 fe80:0:0:0:0:0:0:1"},
        {"a long group saturates", "ip=123456789abcdef%3A%3A", "true", 0,
         sent("ffffffff%3A0%3A0%3A0%3A0%3A0%3A0%3A0"), "ip=v6 ffffffff:0:0:0:0:0:0:0"},
        {"five digits kept", "ip=%3A%3A12345", "true", 0, sent("0%3A0%3A0%3A0%3A0%3A0%3A0%3A12345"),
         "ip=v6 0:0:0:0:0:0:0:12345"},
        {"seven groups then a double colon", "ip=1%3A2%3A3%3A4%3A5%3A6%3A7%3A%3A9", "true", 0,
         sent("1%3A2%3A3%3A4%3A5%3A6%3A7%3A9"), "ip=v6 1:2:3:4:5:6:7:9"},
        {"not hexadecimal", "ip=g%3A%3A1", "true", 0, "updateSyst.php?&api=@", ""},
        {"a single colon then nothing", "ip=1%3A", "true", 0, "updateSyst.php?&api=@", ""},
        {"a version 6 address replaces a version 4 one", "ip=%3A%3A2", "true", 0,
         sent("0%3A0%3A0%3A0%3A0%3A0%3A0%3A2"), "ip=v6 0:0:0:0:0:0:0:2", {},
         [] { User_set_ip_addr(user_ip_addr_t{4, {9, 9, 9, 9}}); }},
    });
}

} // namespace
