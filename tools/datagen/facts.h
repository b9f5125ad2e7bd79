// Reading the fact files of the sample sets and the models: one fact per
// line, a key followed by its values, '#' starting a comment line.
#ifndef KRIGEVAL_DATAGEN_FACTS_H
#define KRIGEVAL_DATAGEN_FACTS_H

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace datagen {

struct fact {
    std::string key;
    std::vector<std::string> values;
    // Throws when value i is absent or does not start with a number.
    double num(std::size_t i) const { return std::stod(values.at(i)); }
    int integer(std::size_t i) const { return std::stoi(values.at(i)); }
};

struct fact_file {
    std::string path;
    std::vector<fact> facts;
    // Tells a file that could not be opened from one that holds no facts.
    bool present = false;

    // In file order. The pointers lead into facts, so they last only while this object lives and
    // facts is unchanged.
    std::vector<const fact *> all(const std::string &key) const
    {
        std::vector<const fact *> out;
        for (const fact &f : facts)
            if (f.key == key) out.push_back(&f);
        return out;
    }
    // The first of repeated keys wins.
    const fact *one(const std::string &key) const
    {
        auto v = all(key);
        return v.empty() ? nullptr : v.front();
    }
    // A key without values also gives the fallback, but a value that is not a number still throws.
    double num(const std::string &key, double fallback) const
    {
        const fact *f = one(key);
        return f && !f->values.empty() ? f->num(0) : fallback;
    }
    std::string text(const std::string &key, const std::string &fallback) const
    {
        const fact *f = one(key);
        return f && !f->values.empty() ? f->values[0] : fallback;
    }
};

inline fact_file read_facts(const std::string &path)
{
    fact_file ff;
    ff.path = path;
    std::ifstream in(path);
    if (!in) return ff;
    ff.present = true;
    std::string line;
    while (std::getline(in, line)) {
        // An indented '#' still starts a comment, while one later in a line is read as part of a
        // value. Skipping blank lines keeps every key non-empty.
        std::size_t b = line.find_first_not_of(" \t\r");
        if (b == std::string::npos || line[b] == '#') continue;
        std::istringstream ls(line);
        fact f;
        ls >> f.key;
        std::string v;
        while (ls >> v) f.values.push_back(v);
        ff.facts.push_back(std::move(f));
    }
    return ff;
}

// Expands "3 5-7 10" into {3, 5, 6, 7, 10}.
inline std::vector<int> expand_ranges(const std::vector<std::string> &items)
{
    std::vector<int> out;
    for (const std::string &it : items) {
        // Searching from the second character leaves a leading minus as a sign: "-3" is one number
        // and "-3-2" runs from -3 to 2.
        std::size_t dash = it.find('-', 1);
        if (dash == std::string::npos) {
            out.push_back(std::stoi(it));
        } else {
            int a = std::stoi(it.substr(0, dash)), b = std::stoi(it.substr(dash + 1));
            // A descending range such as "7-5" adds nothing, and repeated numbers are kept.
            for (int v = a; v <= b; ++v) out.push_back(v);
        }
    }
    return out;
}

}  // namespace datagen

#endif
