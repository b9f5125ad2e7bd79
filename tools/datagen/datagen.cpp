// krigeval-datagen: builds the sample sets and every model's constant
// tables from the fact files under tools/datagen, and writes them as the
// library sources data/set_*.cpp and models/gK.cpp.
//
// Deterministic: fixed seeds, a generator of our own, one thread per model
// whose work depends on nothing but its own inputs.  A rerun writes the
// same bytes.
//
//   krigeval-datagen <source-dir> [<output-dir>]
//
// For quicker runs while working on a few models, KRIGEVAL_DATAGEN_ONLY=a-b
// fits only models a to b with their own fitters; the others get the quick
// generic fit, are not written, and their checks are not to be trusted.
//
// KRIGEVAL_DATAGEN_SETS=<file> keeps the built sample sets in <file>: when
// the file exists the sets are read from it instead of being built, else they
// are built and saved there.  It saves the set construction while working on
// models; remove the file whenever a set's builder or facts change.
//
// The fact files are read from <source-dir>/tools/datagen; the sources are
// written under <output-dir> (default <source-dir>), in data/ and models/.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <algorithm>
#include <atomic>

#include "datagen.h"

namespace {

datagen::fitted_model fit(const datagen::context &c, int m, const datagen::fact_file &ff)
{
    using namespace datagen;
    if (m <= 2) return fit_models_1_2(c, m, ff);
    if (m <= 6) return fit_models_3_6(c, m, ff);
    if (m <= 9) return fit_models_7_9(c, m, ff);
    if (m <= 18) return fit_models_10_18(c, m, ff);
    if (m <= 22) return fit_models_19_22(c, m, ff);
    if (m <= 38) return fit_models_23_38(c, m, ff);
    if (m <= 55) return fit_models_39_55(c, m, ff);
    return fit_models_56_68(c, m, ff);
}

// The checks that read model m's record alone and are expected to hold: a
// check that asks for another model's record is left out.
struct other_model {};
int own_facts_failing(const datagen::model_record &rec, std::vector<std::string> *names,
                      std::vector<std::string> *lines = nullptr)
{
    const datagen::record_lookup lookup = [&](int k) -> const datagen::model_record & {
        if (k != rec.model) throw other_model{};
        return rec;
    };
    int failing = 0;
    for (const datagen::fact_check &check : datagen::all_fact_checks()) {
        if (check.pending) continue;
        datagen::violations v;
        try {
            check.run(lookup, v);
        } catch (const other_model &) {
            continue;
        }
        if (v.empty()) continue;
        ++failing;
        if (names) names->push_back(check.name);
        if (lines)
            for (const std::string &l : v.lines) lines->push_back(std::string("check ") + check.name + ": " + l);
    }
    return failing;
}

// A fit rests on random draws (open scales, shapes of the weights) and on
// searches over last digits that a change of the sample sets can leave
// short.  When a fact of the model's own does not hold, the model is fitted
// again with every draw salted by the attempt number, a few times at most;
// the fit with the fewest such facts failing is kept (the first among
// equals, so a fit that meets them all the first time is the one written).
//
// Each fit takes minutes, so where the committed sets are known to leave a
// model's first draws short, the salt that met its facts on them is tried
// first and the others follow in their order.  On those sets no failed
// attempt is spent again; on other sets it costs at most the order of the
// search.
int first_attempt(int m)
{
    switch (m) {
    case 14:
    case 53:
        return 1;
    case 15:
    case 18:
    case 39:
        return 2;
    case 22:
        return 4;
    default:
        return 0;
    }
}

datagen::fitted_model fit_until_own_facts_hold(const datagen::context &c, int m, const datagen::fact_file &ff)
{
    int attempts = 3;
    // (KRIGEVAL_DATAGEN_ATTEMPTS=N: at most N attempts, each one traced.)
    if (const char *t = std::getenv("KRIGEVAL_DATAGEN_ATTEMPTS")) attempts = std::clamp(std::atoi(t), 1, 3);
    // The salts in the order tried: the known-good one, then the first
    // others.
    // (KRIGEVAL_DATAGEN_SALT=N: try salt N first instead, for scanning a
    // model's salts one at a time.)
    int first = first_attempt(m);
    if (const char *t = std::getenv("KRIGEVAL_DATAGEN_SALT")) first = std::clamp(std::atoi(t), 0, 1000);
    std::vector<int> order = {first};
    for (int a = 0; static_cast<int>(order.size()) < attempts; ++a)
        if (a != order[0]) order.push_back(a);
    datagen::fitted_model best;
    int best_failing = -1;
    std::vector<std::string> others;  // what the attempts not kept left unmet
    std::string best_line;
    for (int a : order) {
        datagen::rng_salt = static_cast<std::uint64_t>(a);
        datagen::fitted_model fm = fit(c, m, ff);
        std::vector<std::string> names;
        const int failing = own_facts_failing(datagen::record_of(c, fm), &names);
        std::string line_of_attempt;
        if (std::getenv("KRIGEVAL_DATAGEN_ATTEMPTS")) {
            // Every attempt's report and what its unmet facts say, for
            // finding which stage of a fit falls short.
            for (const std::string &s : fm.report) std::fprintf(stderr, "m%d a%d| %s\n", m, a + 1, s.c_str());
            std::vector<std::string> lines;
            own_facts_failing(datagen::record_of(c, fm), nullptr, &lines);
            for (const std::string &s : lines) std::fprintf(stderr, "m%d a%d| %s\n", m, a + 1, s.c_str());
        }
        if (a > 0 || failing > 0) {
            std::string line = "model " + std::to_string(m) + ": attempt " + std::to_string(a + 1) + ", " +
                               std::to_string(failing) + " facts of its own not met";
            for (const std::string &n : names) line += "; " + n;
            fm.report.push_back(line);
            line_of_attempt = line;
        }
        if (best_failing < 0 || failing < best_failing) {
            if (!best_line.empty()) others.push_back(best_line);
            best = std::move(fm), best_failing = failing, best_line = line_of_attempt;
        } else {
            others.push_back(line_of_attempt);
        }
        if (best_failing == 0) break;
    }
    datagen::rng_salt = 0;
    // The kept fit's report tells what the other attempts left unmet too.
    best.report.insert(best.report.begin(), others.begin(), others.end());
    return best;
}

// The sample sets in a plain binary form: for each set its letter, the
// length and text of its input name, nx, ns, the values and the row map.
template <class T> bool put(std::FILE *f, const T *p, std::size_t n) { return std::fwrite(p, sizeof(T), n, f) == n; }
template <class T> bool get(std::FILE *f, T *p, std::size_t n) { return std::fread(p, sizeof(T), n, f) == n; }

bool save_sets(const std::string &path, const std::map<char, datagen::sample_set> &sets)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    const std::uint32_t count = static_cast<std::uint32_t>(sets.size());
    ok = ok && put(f, &count, 1);
    for (const auto &[l, st] : sets) {
        const std::uint32_t sizes[] = {static_cast<std::uint32_t>(st.input.size()), static_cast<std::uint32_t>(st.nx),
                                       static_cast<std::uint32_t>(st.ns), static_cast<std::uint32_t>(st.s.size()),
                                       static_cast<std::uint32_t>(st.rows_in_d.size())};
        ok = ok && put(f, &st.letter, 1) && put(f, sizes, 5) && put(f, st.input.data(), st.input.size()) &&
             put(f, st.s.data(), st.s.size()) && put(f, st.rows_in_d.data(), st.rows_in_d.size());
    }
    return std::fclose(f) == 0 && ok;
}

bool load_sets(const std::string &path, std::map<char, datagen::sample_set> &sets)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::map<char, datagen::sample_set> read;
    std::uint32_t count = 0;
    bool ok = get(f, &count, 1) && count <= 64;
    for (std::uint32_t n = 0; ok && n < count; ++n) {
        datagen::sample_set st;
        std::uint32_t sizes[5];
        ok = get(f, &st.letter, 1) && get(f, sizes, 5) && sizes[0] < 64 && sizes[3] <= (1u << 24) && sizes[4] <= (1u << 16);
        if (!ok) break;
        st.input.resize(sizes[0]);
        st.nx = static_cast<int>(sizes[1]);
        st.ns = static_cast<int>(sizes[2]);
        st.s.resize(sizes[3]);
        st.rows_in_d.resize(sizes[4]);
        ok = get(f, st.input.data(), sizes[0]) && get(f, st.s.data(), sizes[3]) &&
             get(f, st.rows_in_d.data(), sizes[4]) && st.s.size() == static_cast<std::size_t>(st.nx) * st.ns;
        if (ok) read[st.letter] = std::move(st);
    }
    std::fclose(f);
    if (ok) sets = std::move(read);
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    using namespace datagen;
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: krigeval-datagen <source-dir> [<output-dir>]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string out_dir = argc == 3 ? argv[2] : dir;
    context c;
    c.dir = dir;
    c.t = load_problem();
    for (const set_spec &sp : set_specs)
        c.set_facts[sp.letter] = read_facts(dir + "/tools/datagen/sets/" + sp.letter + ".txt");

    const char *cache = std::getenv("KRIGEVAL_DATAGEN_SETS");
    if (cache && load_sets(cache, c.sets)) {
        std::printf("sample sets read from %s\n", cache);
    } else {
        build_sets_d_to_h(c);
        build_set_i(c);
        refine_sets_d_to_h(c);
        build_set_c(c);
        build_sets_a_b(c);
        reach_upper_corner_set_i(c);
        leave_level_of_input_44_set_i(c);
        settle_g_counts_last(c);
        if (cache && !save_sets(cache, c.sets)) std::fprintf(stderr, "could not save the sample sets in %s\n", cache);
    }
    for (auto &[l, st] : c.sets) write_set(out_dir, st);

    int only_lo = 1, only_hi = 68;
    if (const char *only = std::getenv("KRIGEVAL_DATAGEN_ONLY"))
        if (std::sscanf(only, "%d-%d", &only_lo, &only_hi) != 2) only_hi = only_lo;
    auto fitted_here = [&](int m) { return m >= only_lo && m <= only_hi; };

    std::vector<fitted_model> models(68);
    std::vector<std::thread> workers;
    const unsigned n_threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    // The models are taken from one queue, the longest fits first, so that
    // no thread is left with several of them; each fit depends on nothing
    // but its model, so the order changes no table.
    std::vector<int> queue = {60, 39, 22, 21, 53, 16, 10, 51, 17, 12, 15, 18};
    for (int m = 1; m <= 68; ++m)
        if (std::find(queue.begin(), queue.end(), m) == queue.end()) queue.push_back(m);
    std::atomic<std::size_t> next{0};
    for (unsigned w = 0; w < n_threads; ++w) {
        workers.emplace_back([&] {
            for (std::size_t q = next++; q < queue.size(); q = next++) {
                const int m = queue[q];
                fact_file ff = read_facts(dir + "/tools/datagen/constants/g" + std::to_string(m) + ".txt");
                models[m - 1] = fitted_here(m) ? fit_until_own_facts_hold(c, m, ff) : fit_model(c.t, c.sets.at(spec_of(m).set), ff, m);
            }
        });
    }
    for (std::thread &th : workers) th.join();
    for (const fitted_model &fm : models) {
        if (!fitted_here(fm.sp.model)) continue;
        write_model(out_dir, fm);
        for (const std::string &line : fm.report) std::printf("%s\n", line.c_str());
    }

    // The stated facts, checked on what was built (the tests check them again
    // on the built library).
    std::vector<model_record> records;
    for (const fitted_model &fm : models) records.push_back(record_of(c, fm));
    const record_lookup lookup = [&](int k) -> const model_record & { return records.at(k - 1); };
    int failing = 0;
    for (const fact_check &check : all_fact_checks()) {
        violations v;
        check.run(lookup, v);
        if (v.empty()) continue;
        ++failing;
        std::printf("facts %s: %zu not met\n%s", check.name, v.lines.size(), v.text().c_str());
    }
    std::printf("fact checks: %zu, not met: %d\n", all_fact_checks().size(), failing);
    return 0;
}
