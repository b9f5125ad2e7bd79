! Evaluates one design and prints the objective and the 68 normalised
! constraint values exactly as examples/eval.c does (same arguments, same
! text: C's "%.17g" is reproduced below from the ES edit descriptor).
!
!   krigeval-example-f90            the centre design (every value 0.5)
!   krigeval-example-f90 D          every normalised value equal to D
!   krigeval-example-f90 x1 .. x124 the design given in full
!
! The library's names are the ones gfortran gives external procedures and
! every argument goes by address, so plain explicit interfaces suffice.
program eval
  use, intrinsic :: iso_fortran_env, only: error_unit
  implicit none

  interface
    double precision function func_and_constr(x, g)
      double precision, intent(in) :: x(124)
      double precision, intent(out) :: g(68)
    end function func_and_constr
  end interface

  integer, parameter :: n_design = 124, n_constr = 68
  double precision :: x(n_design), g(n_constr), f
  character(len=256) :: prog, arg
  character(len=8) :: label
  integer :: nargs, i, k, length, status, ios

  nargs = command_argument_count()
  call get_command_argument(0, prog)
  if (nargs /= 0 .and. nargs /= 1 .and. nargs /= n_design) then
    write (error_unit, '(3a)') 'usage: ', trim(prog), ' [D | x1 ... x124]'
    stop 2, quiet=.true.
  end if

  do i = 1, n_design
    if (nargs == 0) then
      arg = '0.5'
      status = 0
      length = 3
    else if (nargs == 1) then
      call get_command_argument(1, arg, length, status)
    else
      call get_command_argument(i, arg, length, status)
    end if
    ! One number per argument: list-directed input would also take
    ! separators, repeat counts or a leading number of a longer text.
    ios = 1
    if (status == 0 .and. length > 0 .and. scan(arg(1:length), ' ,;/*') == 0) then
      read (arg(1:length), *, iostat=ios) x(i)
    end if
    if (ios /= 0) then
      write (error_unit, '(4a)') trim(prog), ': not a number: ', trim(arg)
      stop 2, quiet=.true.
    end if
  end do

  f = func_and_constr(x, g)
  write (*, '(2a)') 'f ', trim(g17(f))
  do k = 1, n_constr
    write (label, '(a,i0)') 'g', k
    write (*, '(3a)') trim(label), ' ', trim(g17(g(k)))
  end do

contains

  ! The text C's printf("%.17g", v) gives: 17 significant digits, fixed
  ! notation for decimal exponents -4 .. 16, otherwise d.ddde+XX; trailing
  ! zeros (and a bare decimal point) dropped; nan, inf with their signs.
  function g17(v) result(s)
    use, intrinsic :: ieee_arithmetic, only: ieee_is_nan, ieee_is_finite, ieee_copy_sign
    double precision, intent(in) :: v
    character(len=40) :: s
    character(len=40) :: e
    character(len=17) :: digits
    character(len=40) :: frac
    character(len=1) :: sgn
    integer :: ex, n

    sgn = ''
    if (ieee_copy_sign(1d0, v) < 0d0) sgn = '-'
    if (ieee_is_nan(v)) then
      s = trim(sgn) // 'nan'
      return
    end if
    if (.not. ieee_is_finite(v)) then
      s = trim(sgn) // 'inf'
      return
    end if
    if (v == 0d0) then
      s = trim(sgn) // '0'
      return
    end if

    ! d.dddddddddddddddE+xxx: the 17 correctly rounded digits and exponent.
    write (e, '(ES24.16E3)') abs(v)
    e = adjustl(e)
    digits = e(1:1) // e(3:18)
    read (e(20:23), '(I4)') ex

    if (ex < -4 .or. ex >= 17) then
      frac = strip(digits(2:17))
      s = digits(1:1)
      if (len_trim(frac) > 0) s = trim(s) // '.' // trim(frac)
      ! At least two exponent digits, as many as it takes beyond.
      e = 'e+'
      if (ex < 0) e = 'e-'
      write (e(3:), '(i0)') abs(ex)
      if (abs(ex) < 10) e = e(1:2) // '0' // e(3:3)
      s = trim(sgn) // trim(s) // trim(e)
    else
      if (ex >= 0) then
        s = digits(1:ex + 1)
        frac = ''
        if (ex < 16) frac = strip(digits(ex + 2:17))
      else
        s = '0'
        n = -ex - 1
        frac = strip(repeat('0', n) // digits)
      end if
      if (len_trim(frac) > 0) s = trim(s) // '.' // trim(frac)
      s = trim(sgn) // trim(s)
    end if
  end function g17

  ! The digits without their trailing zeros.
  function strip(d) result(t)
    character(len=*), intent(in) :: d
    character(len=40) :: t
    integer :: n
    n = len(d)
    do while (n > 0)
      if (d(n:n) /= '0') exit
      n = n - 1
    end do
    t = d(1:n)
  end function strip

end program eval
