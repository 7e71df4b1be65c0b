// The AVX2 four-per-index span kernels and steps of each target
// (x86/four_per_index_extend.h).
//
// Like x86/path.cpp, the file is empty on purpose unless it is compiled with
// -mavx2 -mpopcnt.
#if defined(__AVX2__) && defined(__POPCNT__)

#  include "kernels.h"
#  include "search/span.h"
#  include "x86/four_per_index_extend.h"
#  include "x86/look_ahead.h"
#  include "x86/targets.h"

#  undef ADPCM_AVX2_INLINE
#  undef ADPCM_AVX2_INLINE_MEMBER

namespace {

using adpcm_avx2_four_per_index::extend;

// The kernels of one target at a count of slots.
template <class target, int slots = 4>
struct path_kernels {
    static constexpr adpcm_trellis::extend_fn path_extend = extend<slots, target>;
    static constexpr adpcm_trellis::span_fn path_span =
        adpcm_trellis::span<extend<slots, target>, target::key, target::attack_predictor>;
};

using standard = path_kernels<adpcm_avx2_targets::one_rule<adpcm_rule::standard>>;
using product = path_kernels<adpcm_avx2_targets::one_rule<adpcm_rule::product>>;
using both = path_kernels<adpcm_avx2_targets::both>;

}  // namespace

const adpcm_trellis::extend_fn adpcm_kernels::avx2_four_per_index_extend = standard::path_extend;
const adpcm_trellis::span_table adpcm_kernels::avx2_four_per_index_spans = {&standard::path_span,
                                                                            0};
const adpcm_trellis::extend_fn adpcm_kernels::avx2_product_four_per_index_extend =
    product::path_extend;
const adpcm_trellis::span_table adpcm_kernels::avx2_product_four_per_index_spans = {
    &product::path_span, 0};
const adpcm_trellis::extend_fn adpcm_kernels::avx2_both_four_per_index_extend = both::path_extend;
const adpcm_trellis::span_table adpcm_kernels::avx2_both_four_per_index_spans = {&both::path_span,
                                                                                 0};

#elif defined(ADPCM_HAVE_AVX2)
#  error "ADPCM_HAVE_AVX2 needs codec/x86/four_per_index.cpp compiled with -mavx2 -mpopcnt"
#endif
