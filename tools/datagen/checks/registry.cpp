// The list of fact checks.  Each group of sets or models adds its checks to
// its own file in this folder and names them here.
#include "../record.h"

namespace datagen {

// Joins the lists returned by the group functions into one vector, which is built on the first
// call of all_fact_checks and handed out by reference. A group takes part only when its function
// is both declared here and named in the loop below; declaring it alone still compiles, but its
// checks stay out of the list.
std::vector<fact_check> checks_sets_a_b();
std::vector<fact_check> checks_set_c();
std::vector<fact_check> checks_sets_d_to_h();
std::vector<fact_check> checks_sets_remarks();
std::vector<fact_check> checks_set_i();
std::vector<fact_check> checks_models_1_2();
std::vector<fact_check> checks_models_3_6();
std::vector<fact_check> checks_models_7_9();
std::vector<fact_check> checks_models_10_18();
std::vector<fact_check> checks_models_19_22();
std::vector<fact_check> checks_models_23_38();
std::vector<fact_check> checks_models_39_55();
std::vector<fact_check> checks_models_56_68();
std::vector<fact_check> checks_models_57_60_records();
std::vector<fact_check> checks_models_61_64_records();
std::vector<fact_check> checks_models_65_68_records();
std::vector<fact_check> checks_models_10_18_records();
std::vector<fact_check> checks_models_19_22_records();
std::vector<fact_check> checks_models_39_47_records();
std::vector<fact_check> checks_models_48_55_records();

const std::vector<fact_check> &all_fact_checks()
{
    // The lambda runs once, on first use, even with several threads calling; after that callers
    // share this one vector.
    static const std::vector<fact_check> all = [] {
        std::vector<fact_check> v;
        // The braced list needs elements of one type, so every group function takes no arguments
        // and returns the same vector type. Their order here is the order of the final list.
        for (auto group : {checks_sets_a_b, checks_set_c, checks_sets_d_to_h, checks_sets_remarks, checks_set_i, checks_models_1_2,
                           checks_models_3_6, checks_models_7_9, checks_models_10_18, checks_models_19_22,
                           checks_models_23_38, checks_models_39_55, checks_models_56_68,
                           checks_models_57_60_records, checks_models_61_64_records, checks_models_65_68_records,
                           checks_models_10_18_records, checks_models_19_22_records, checks_models_39_47_records,
                           checks_models_48_55_records})
            for (const fact_check &c : group()) v.push_back(c);
        return v;
    }();
    return all;
}

}  // namespace datagen
