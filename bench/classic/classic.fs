\ The classic benchmarks of bench_classic in standard Forth: the same algorithms, sizes
\ and answers as the machine's versions (sieve.qa, fib.qa, bubble.qa, matrix.qa), for the
\ side-by-side figures. `run-all` prints one line per benchmark: NAME MICROSECONDS ANSWER,
\ the time being the best of five runs.

variable answer

8190 constant size
create flags size allot
: strike ( prime k -- )  begin dup size < while  0 over flags + c!  over +  repeat 2drop ;
: pass ( -- count )
  flags size 1 fill
  0  size 0 do  flags i + c@ if  i 2* 3 +  dup i +  strike  1+  then  loop ;
: sieve ( -- )  0  1000 0 do drop pass loop  answer ! ;

: fib ( n -- f )  dup 2 < if drop 1 exit then  dup 1- recurse  swap 2 - recurse + ;
: fib30 ( -- )  30 fib $FFFF and answer ! ;

variable seed
: random ( -- r )  seed @ 1309 * 13849 + $FFFF and  dup seed ! ;

6000 constant n
create numbers n cells allot
: fill-list ( -- )  9219 seed !  numbers  n 0 do  random 32767 and over !  cell+  loop drop ;
: in-order ( addr -- addr' )
  dup @ over cell+ @  2dup > if  rot tuck !  cell+ tuck !  exit then  2drop cell+ ;
: bubble ( -- )
  fill-list
  n 1-  begin dup while  numbers over 0 do in-order loop drop  1-  repeat drop
  n answer ! ;

60 constant dim
dim cells constant row
create a dim dim * cells allot
create b dim dim * cells allot
create c dim dim * cells allot
: element ( -- e )  random 120 mod 60 - ;
: fill-matrix ( addr -- )  dim dim * 0 do  element over !  cell+  loop drop ;
: dot ( a b -- s )
  0  dim 0 do  >r  over @ over @ *  r> +  >r  row +  swap cell+ swap  r>  loop  nip nip ;
: product ( -- )
  c a  dim 0 do
    b  dim 0 do  2dup dot  >r rot r> over !  cell+ -rot  cell+  loop drop
    row +
  loop 2drop ;
: checksum ( -- sum )  0  dim dim * 0 do  c i cells + @ +  loop  $FFFF and ;
: matrix ( -- )
  9219 seed !  a fill-matrix  b fill-matrix  100 0 do product loop  checksum answer ! ;

: best ( xt -- us )
  1000000000  5 0 do  over utime 2>r execute utime 2r> d- d>s min  loop  nip ;
: report ( xt name-addr name-len -- )  type space  best 0 .r space  answer @ 0 .r cr ;
: run-all ( -- )
  ['] sieve s" sieve" report  ['] fib30 s" fib" report
  ['] bubble s" bubble" report  ['] matrix s" matrix" report ;
