// The probe thunk in i686 assembly: only assembly can see the stack pointer across a call.
#include "frame/stdcall_probe.h"

static_assert(sizeof(void*) == 4, "the probe is 32-bit x86 code");

// cdecl frame: 8(%ebp) function, 12 args, 16 count, 20 probe.
asm(R"(
    .text
    .globl _kavtest_call_stdcall
_kavtest_call_stdcall:
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl  16(%ebp), %ecx
    movl  12(%ebp), %esi
    andl  $-16, %esp
    leal  (,%ecx,4), %eax
    negl  %eax
    andl  $15, %eax
    subl  %eax, %esp
1:  testl %ecx, %ecx
    jz    2f
    decl  %ecx
    pushl (%esi,%ecx,4)
    jmp   1b
2:  movl  20(%ebp), %eax
    movl  %esp, 0(%eax)
    movl  $0x5EB15EB1, %ebx
    movl  $0x6E516E51, %esi
    movl  $0x7ED17ED1, %edi
    call  *8(%ebp)
    movl  20(%ebp), %ecx
    movl  %esp, 4(%ecx)
    movl  %ebx, 8(%ecx)
    movl  %esi, 12(%ecx)
    movl  %edi, 16(%ecx)
    leal  -12(%ebp), %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
)");
