// The math family: square root, logarithms, powers, trigonometry in degrees
// and the random-number generator.
//
// Operands are converted to single-precision reals first; each function is
// evaluated in double precision and its result rounded once to single.
#include <cmath>
#include <cstdint>

#include "interp/errors.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "ops/op_stack.h"

namespace {

constexpr double radians_per_degree = 0.017453292519943295;
constexpr double degrees_per_radian = 57.29577951308232;

// Kept outside the VM, so save and restore leave it alone.
uint32_t rand_state = 1;

uint32_t rand_step() {
  rand_state = rand_state * 1103515245u + 12345u;
  return rand_state;
}

void store_real(ref* r, double v) { make_real(r, static_cast<float>(v)); }

// Replaces the top operand by f(value) after checking its domain.
template <double (*f)(double), bool (*in_domain)(double), int domain_error>
int unary_op(ref* op) {
  float x;
  YV_TRY(real_param(op, &x));
  if (!in_domain(x)) return domain_error;
  store_real(op, f(x));
  return 0;
}

bool anything(double) { return true; }
bool not_negative(double x) { return x >= 0; }
bool positive(double x) { return x > 0; }

double sine_degrees(double a) { return std::sin(a * radians_per_degree); }
double cosine_degrees(double a) { return std::cos(a * radians_per_degree); }
double arc_sine_degrees(double x) { return std::asin(x) * degrees_per_radian; }
double arc_cosine_degrees(double x) { return std::acos(x) * degrees_per_radian; }
double square_root(double x) { return std::sqrt(x); }
double natural_log(double x) { return std::log(x); }
double decimal_log(double x) { return std::log10(x); }

int zatan(ref* op) {
  float v[2];
  YV_TRY(real_params(op, 2, v));
  float num = v[0], den = v[1];
  float angle;
  if (num != 0) {
    // Widened first: the float overload would lose digits in the angle.
    angle = static_cast<float>(std::atan2(double{num}, double{den}) * degrees_per_radian);
    if (angle < 0) angle = static_cast<float>(angle + 360.0);
  } else if (den == 0) {
    return e_undefinedresult;
  } else {
    angle = den < 0 ? 180.0f : 0.0f;
  }
  make_real(op - 1, angle);
  stk.osp = op - 1;
  return 0;
}

int zexp(ref* op) {
  float v[2];
  YV_TRY(real_params(op, 2, v));
  double base = v[0], exponent = v[1];
  if (base == 0 && exponent == 0) return e_undefinedresult;
  if (base < 0 && exponent != std::trunc(exponent)) return e_undefinedresult;
  store_real(op - 1, std::pow(base, exponent));
  stk.osp = op - 1;
  return 0;
}

// Three generator steps make one result; they are taken even when the
// result then finds no room.
int zrand(ref* op) {
  uint32_t r = rand_step() << 21;
  r += rand_step() << 10;
  r += rand_step() >> 3;
  return push_int(op, static_cast<int32_t>(r & 0x7FFFFFFFu));
}

int zrrand(ref* op) { return push_int(op, static_cast<int32_t>(rand_state)); }

int zsrand(ref* op) {
  if (!r_has_type(op, t_integer)) return e_typecheck;
  rand_state = op->value;
  stk.osp = op - 1;
  return 0;
}

void math_init() { rand_state = 1; }

}  // namespace

extern const op_def math_ops[] = {
    {"1arccos", unary_op<arc_cosine_degrees, anything, 0>},
    {"1arcsin", unary_op<arc_sine_degrees, anything, 0>},
    {"2atan", zatan},
    {"1cos", unary_op<cosine_degrees, anything, 0>},
    {"2exp", zexp},
    {"1ln", unary_op<natural_log, positive, e_rangecheck>},
    {"1log", unary_op<decimal_log, positive, e_rangecheck>},
    {"0rand", zrand},
    {"0rrand", zrrand},
    {"1sin", unary_op<sine_degrees, anything, 0>},
    {"1sqrt", unary_op<square_root, not_negative, e_rangecheck>},
    {"1srand", zsrand},
    op_table_end(math_init),
};
