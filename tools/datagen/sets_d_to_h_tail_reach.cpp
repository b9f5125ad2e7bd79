// Whether an output stated to the bit can come out with a model's last
// weights held (see sets_d_to_h_tail.h); apart from the set build so that
// it can be tried on small tables.
#include <cstddef>

#include "models_23_38_bits.h"
#include "record.h"
#include "sets_d_to_h_tail.h"

namespace datagen::dh {

bool held_output_reaches(const held_tail &h, const std::vector<std::vector<long>> &d, const held_output &out,
                         long long *nearest)
{
    const int nx = static_cast<int>(h.theta.size());
    if (h.rows.empty() || nx == 0) {
        if (nearest) *nearest = 0;
        return true;
    }
    // Only the held samples' terms matter once the weights before them are
    // free, so the record holds them behind one sample of weight 0.
    model_record r;
    r.model = h.model, r.n_x = nx, r.n_s = static_cast<int>(h.rows.size()) + 1, r.nused = r.n_s, r.uselog = 0;
    r.p = h.p, r.evp = h.evp;
    r.beta.assign(static_cast<std::size_t>(nx) + 1, 0.0);
    r.beta[0] = h.beta1;
    r.theta = h.theta;
    r.pcoef.assign(1, 0.0);
    r.pcoef.insert(r.pcoef.end(), h.weights.begin(), h.weights.end());
    r.s.assign(static_cast<std::size_t>(nx) * r.n_s, 0.0);
    for (int k = 0; k < nx; ++k)
        for (int i = 0; i < r.n_s; ++i)
            r.s[static_cast<std::size_t>(k) * r.n_s + i] =
                static_cast<double>(d[h.rows[i == 0 ? 0 : i - 1]][k]) / 1000.0;
    std::vector<double> x = out.x;
    if (out.row >= 0) {
        x.assign(static_cast<std::size_t>(nx), 0.0);
        for (int k = 0; k < nx; ++k) x[k] = static_cast<double>(d[out.row][k]) / 1000.0;
    }
    long long n = 0;
    const bool ok = h_models::tail_reaches(r, x, out.want, 0, n);
    if (nearest) *nearest = n;
    return ok;
}

}  // namespace datagen::dh
