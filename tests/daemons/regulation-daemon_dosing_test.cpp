// What the dosing families share: one visit per case (the cases are in each
// family's file), and acid and oxidisers never dosing together.
#include "dosing-fixture.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

TEST_P(Dosing_visit, OneVisit) { run_case(); }

namespace {

constexpr int EVERY_DAY = 0x7f;
constexpr int ACID = 1, OXIDISER = 2;

class Exclusion_test : public Dosing_test {
protected:
    // A pH- pump and an oxidiser of `oxidiser_type`, both inside an interval
    // (on at their next visit when nothing holds them off), both past their
    // first cycle.
    void both_ready(int oxidiser_type)
    {
        for (int num : {ACID, OXIDISER}) {
            Actions_set_presence(num, 0);
            Actions_del_all_intervals_for(num);
        }
        acid = {};
        oxidiser = {};
        doser(ACID, 2, 7.2f, 0.3f, 35.0f);
        doser(OXIDISER, oxidiser_type, 500.0f, 50.0f, 35.0f);
        ASSERT_EQ(Actions_add_interval(ACID, {540, 660, EVERY_DAY}), 0);
        ASSERT_EQ(Actions_add_interval(OXIDISER, {540, 660, EVERY_DAY}), 0);
        // The first cycles: list reset and flow wait.
        cycle_at(ph_minus_cycle, acid, T0);
        cycle_at(oxidiser_cycle(oxidiser_type), oxidiser, T0);
    }

    static void (*oxidiser_cycle(int type))(dosing_state_t &) { return type == 13 ? orp_cycle : oxy_uv_cycle; }

    dosing_state_t acid, oxidiser;
};

// Whichever visits first switches on; the other is held off, each cycle.
TEST_F(Exclusion_test, TheFirstToSwitchOnHoldsTheOtherOff)
{
    struct Case {
        int oxidiser_type;
        bool acid_first;
        const char *held_off;
    } cases[] = {
        {13, true, "Redox pump OFF (PH- is running)."},
        {18, true, "OXY pump OFF (PH- is running)."},
        {13, false, "PH- pump OFF (Redox is running)."},
        {18, false, "PH- pump OFF (Redox is running)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.oxidiser_type) + (c.acid_first ? " acid first" : " oxidiser first"));
        both_ready(c.oxidiser_type);
        void (*cycle)(dosing_state_t &) = oxidiser_cycle(c.oxidiser_type);
        for (time_t t = T0 + 3; t <= T0 + 30; t += 3) {
            if (c.acid_first) {
                cycle_at(ph_minus_cycle, acid, t);
                cycle_at(cycle, oxidiser, t);
            } else {
                cycle_at(cycle, oxidiser, t);
                cycle_at(ph_minus_cycle, acid, t);
            }
            EXPECT_EQ(Actions_get_status(ACID), c.acid_first ? 1 : 0) << t;
            EXPECT_EQ(Actions_get_status(OXIDISER), c.acid_first ? 0 : 1) << t;
        }
        // The one that runs goes off: the other follows its intervals again,
        // at the latest after its flow wait.
        Actions_set_mode(c.acid_first ? ACID : OXIDISER, 0);
        Actions_set_status(c.acid_first ? ACID : OXIDISER, 0);
        cycle_at(c.acid_first ? cycle : ph_minus_cycle, c.acid_first ? oxidiser : acid, T0 + 33);
        cycle_at(c.acid_first ? cycle : ph_minus_cycle, c.acid_first ? oxidiser : acid, T0 + 36);
        EXPECT_EQ(Actions_get_status(c.acid_first ? OXIDISER : ACID), 1);
    }
}

// An oxidiser switched on while the acid runs (by hand, or by a thread before
// its look) is stopped at the acid's next visit, and the reverse.
TEST_F(Exclusion_test, ARunningPartnerStopsTheOther)
{
    struct Case {
        int oxidiser_type;
        int running, stopped;
        const char *message;
    } cases[] = {
        {13, OXIDISER, ACID, "PH- pump OFF (Redox is running)."},
        {18, OXIDISER, ACID, "PH- pump OFF (Redox is running)."},
        {13, ACID, OXIDISER, "Redox pump OFF (PH- is running)."},
        {18, ACID, OXIDISER, "OXY pump OFF (PH- is running)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        both_ready(c.oxidiser_type);
        Actions_set_status(ACID, 1);
        Actions_set_status(OXIDISER, 1);
        Actions_set_mode(c.running, 1);
        fresh_messages();
        cycle_at(c.stopped == ACID ? ph_minus_cycle : oxidiser_cycle(c.oxidiser_type),
                 c.stopped == ACID ? acid : oxidiser, T0 + 3);
        EXPECT_EQ(Actions_get_status(c.stopped), 0);
        EXPECT_EQ(Actions_get_status(c.running), 1);
        EXPECT_EQ(messages(), std::vector<std::string>{c.message});
    }
}

// The look at the partner's status and the ON rule happen under one lock:
// while it is held (here by the test, standing for the partner's visit that
// switches the partner on), a visit does not decide; once released, it sees
// the partner on and stays off.
TEST_F(Exclusion_test, LookAndSwitchOnAreOneStep)
{
    struct Case {
        const char *what;
        int oxidiser_type;
        bool acid_visits;
    } cases[] = {
        {"redox visit", 13, false},
        {"UV/OXY visit", 18, false},
        {"pH- visit against redox", 13, true},
        {"pH- visit against UV/OXY", 18, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        both_ready(c.oxidiser_type);
        int visiting = c.acid_visits ? ACID : OXIDISER;
        int partner = c.acid_visits ? OXIDISER : ACID;
        at_monotonic(T0 + 3);

        std::atomic<bool> done{false};
        std::unique_lock<std::mutex> partner_visit(_Acid_oxidiser_mtx);
        std::thread visit([&] {
            if (c.acid_visits)
                ph_minus_cycle(acid);
            else
                oxidiser_cycle(c.oxidiser_type)(oxidiser);
            done = true;
        });
        // Nothing may be decided while the partner's visit holds the lock.
        EXPECT_FALSE(Qalvo_wait_for([&] { return done.load() || Actions_get_status(visiting) != 0; }, 0.5));
        Actions_set_status(partner, 1);
        partner_visit.unlock();
        visit.join();
        EXPECT_EQ(Actions_get_status(visiting), 0);
        EXPECT_EQ(Actions_get_status(partner), 1);
    }
}

// An oxidiser's visit looks at the water flow, then at the acid, then at the
// flow again for its wait: water that stops flowing between these looks
// must not let the oxidiser on beside the running acid. The test holds the
// acid's record while the visit reads its status, and stops the filtration
// meanwhile.
TEST_F(Exclusion_test, FlowLostDuringTheLookAtTheAcidKeepsTheOxidiserOff)
{
    Logger_set_debug_level("55"); // the accessors' start lines show where the visit is
    const std::string acid_look = "Actions_get_status(" + std::to_string(ACID) + "): start.";
    for (int type : {13, 18}) {
        SCOPED_TRACE(type);
        both_ready(type);
        Actions_set_mode(ACID, 1);
        Actions_set_status(ACID, 1);
        at_monotonic(T0 + 3);

        size_t looks_before = debug_count(acid_look);
        action_t &acid_record = _Actions->action[ACID - 1];
        pthread_mutex_lock(&acid_record.mutex);
        std::thread visit([&] { oxidiser_cycle(type)(oxidiser); });
        bool looking = Qalvo_wait_for([&] { return debug_count(acid_look) > looks_before; }, 30);
        Actions_set_status(FILTER, 0);
        pthread_mutex_unlock(&acid_record.mutex);
        visit.join();
        ASSERT_TRUE(looking);
        EXPECT_EQ(Actions_get_status(ACID), 1);
        EXPECT_EQ(Actions_get_status(OXIDISER), 0);
        Actions_set_status(FILTER, 1);
    }
}

// Chlorine and base are outside the exclusion.
TEST_F(Exclusion_test, ChlorineAndBaseDoseWithAcidRunning)
{
    device(5, 2, 1, 1); // acid on by hand
    struct Case {
        int type;
        void (*cycle)(dosing_state_t &);
    } cases[] = {{4, cl_cycle}, {3, ph_plus_cycle}};
    for (const Case &c : cases) {
        doser(1, c.type, 1.0f, 0.1f, 35.0f);
        ASSERT_EQ(Actions_add_interval(1, {540, 660, EVERY_DAY}), 0);
        dosing_state_t state;
        cycle_at(c.cycle, state, T0);
        cycle_at(c.cycle, state, T0 + 3);
        EXPECT_EQ(Actions_get_status(1), 1) << c.type;
        Actions_set_presence(1, 0);
        Actions_del_all_intervals_for(1);
    }
}

// At the stop every automatic device that is on goes off with the family's
// line; devices on by hand, off or in status 2 are left alone.
TEST_F(Dosing_test, ShutdownSwitchesOffTheAutomaticDevicesThatAreOn)
{
    struct Case {
        int type;
        void (*shutdown)();
        const char *message;
    } cases[] = {
        {2, [] { dosing_state_t s; ph_minus_shutdown(s); }, "PH- pump OFF (shutdown)."},
        {3, [] { dosing_state_t s; ph_plus_shutdown(s); }, "PH+ pump OFF (shutdown)."},
        {13, [] { dosing_state_t s; orp_shutdown(s); }, "Redox pump OFF (shutdown)."},
        {18, [] { dosing_state_t s; oxy_uv_shutdown(s); }, "OXY pump OFF (shutdown)."},
        {4, [] { dosing_state_t s; cl_shutdown(s); }, "Redox pump OFF (shutdown)."},
        {6, [] { ec_state_t s; ec_shutdown(s); }, "Electrolyse OFF (shutdown)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        fresh_messages();
        device(1, c.type, 2, 1);
        device(2, c.type, 1, 1);
        device(3, c.type, 2, 0);
        device(4, c.type, 2, 2);
        device(5, c.type == 2 ? 3 : 2, 2, 1); // another type
        c.shutdown();
        EXPECT_EQ(Actions_get_status(1), 0);
        EXPECT_EQ(Actions_get_status(2), 1);
        EXPECT_EQ(Actions_get_status(3), 0);
        EXPECT_EQ(Actions_get_status(4), 2);
        EXPECT_EQ(Actions_get_status(5), 1);
        EXPECT_EQ(messages(), std::vector<std::string>{c.message});
    }
}

} // namespace
