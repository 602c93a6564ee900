// The probe thunk in assembly, one per width: only assembly can see the stack pointer and the
// callee-saved registers across a call. The layout of CallProbe is in call_probe.h.
#include "frame/call_probe.h"

#include <cstddef>

#if defined(__i386__)
// The assembly uses fixed offsets: two 4-byte stack pointer slots, then EBX, ESI and EDI at 8, 12
// and 16. Padding goes in before the arguments so that ESP is 16-byte aligned at the call: six
// arguments take 24 bytes, so 8 are added to make 32. They are pushed last to first, which leaves
// args[0] lowest. After the call ESP is recorded before anything moves it, then recomputed from
// EBP, so the thunk returns properly however many bytes the callee removed. EAX is left alone from
// there on, as it holds the result.
static_assert(offsetof(kav::test::CallProbe, calleeSaved) == 8, "probe layout");

// cdecl frame: 8(%ebp) function, 12 args, 16 count, 20 probe.
asm(R"(
    .text
    .globl _kavtest_call_probed
_kavtest_call_probed:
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
    movl  8(%eax), %ebx
    movl  12(%eax), %esi
    movl  16(%eax), %edi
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

#elif defined(__x86_64__)
// Two 8-byte stack pointer slots come first, so RBX is at 16 and, seven registers on, XMM6 at 72.
// At least four slots are reserved, which provides the home space even for a call without
// arguments; five arguments take 40 bytes, rounded up to 48. The function pointer moves to R11
// because RCX is needed for the first argument. The probe pointer is reread from -64(%rbp), below
// seven pushed registers, and the saved XMM block starts 160 bytes lower, at -224. The closing
// addq of 168 drops that block and the probe pointer together.
static_assert(offsetof(kav::test::CallProbe, calleeSaved) == 16, "probe layout");

// Windows x64 frame: RCX function, RDX args, R8D count, R9 probe. The thunk keeps its caller's
// callee-saved registers below RBP: RBX..R15 pushed, the probe pointer, then XMM6..XMM15.
asm(R"(
    .text
    .globl kavtest_call_probed
kavtest_call_probed:
    pushq %rbp
    movq  %rsp, %rbp
    pushq %rbx
    pushq %rsi
    pushq %rdi
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    pushq %r9
    subq  $160, %rsp
    movdqu %xmm6, 0(%rsp)
    movdqu %xmm7, 16(%rsp)
    movdqu %xmm8, 32(%rsp)
    movdqu %xmm9, 48(%rsp)
    movdqu %xmm10, 64(%rsp)
    movdqu %xmm11, 80(%rsp)
    movdqu %xmm12, 96(%rsp)
    movdqu %xmm13, 112(%rsp)
    movdqu %xmm14, 128(%rsp)
    movdqu %xmm15, 144(%rsp)
    movq  %rcx, %r11
    movl  %r8d, %eax
    cmpl  $4, %eax
    jae   1f
    movl  $4, %eax
1:  leaq  15(,%rax,8), %rax
    andq  $-16, %rax
    subq  %rax, %rsp
    andq  $-16, %rsp
    xorl  %r10d, %r10d
2:  cmpl  %r8d, %r10d
    jae   3f
    movq  (%rdx,%r10,8), %rax
    movq  %rax, (%rsp,%r10,8)
    incl  %r10d
    jmp   2b
3:  movq  0(%rsp), %rcx
    movq  8(%rsp), %rdx
    movq  16(%rsp), %r8
    movq  24(%rsp), %r9
    movq  %rcx, %xmm0
    movq  %rdx, %xmm1
    movq  %r8, %xmm2
    movq  %r9, %xmm3
    movq  -64(%rbp), %rax
    movq  %rsp, 0(%rax)
    movq  16(%rax), %rbx
    movq  24(%rax), %rsi
    movq  32(%rax), %rdi
    movq  40(%rax), %r12
    movq  48(%rax), %r13
    movq  56(%rax), %r14
    movq  64(%rax), %r15
    movq  72(%rax), %xmm6
    movq  80(%rax), %xmm7
    movq  88(%rax), %xmm8
    movq  96(%rax), %xmm9
    movq  104(%rax), %xmm10
    movq  112(%rax), %xmm11
    movq  120(%rax), %xmm12
    movq  128(%rax), %xmm13
    movq  136(%rax), %xmm14
    movq  144(%rax), %xmm15
    call  *%r11
    movq  -64(%rbp), %rcx
    movq  %rsp, 8(%rcx)
    movq  %rbx, 16(%rcx)
    movq  %rsi, 24(%rcx)
    movq  %rdi, 32(%rcx)
    movq  %r12, 40(%rcx)
    movq  %r13, 48(%rcx)
    movq  %r14, 56(%rcx)
    movq  %r15, 64(%rcx)
    movq  %xmm6, 72(%rcx)
    movq  %xmm7, 80(%rcx)
    movq  %xmm8, 88(%rcx)
    movq  %xmm9, 96(%rcx)
    movq  %xmm10, 104(%rcx)
    movq  %xmm11, 112(%rcx)
    movq  %xmm12, 120(%rcx)
    movq  %xmm13, 128(%rcx)
    movq  %xmm14, 136(%rcx)
    movq  %xmm15, 144(%rcx)
    leaq  -224(%rbp), %rsp
    movdqu 0(%rsp), %xmm6
    movdqu 16(%rsp), %xmm7
    movdqu 32(%rsp), %xmm8
    movdqu 48(%rsp), %xmm9
    movdqu 64(%rsp), %xmm10
    movdqu 80(%rsp), %xmm11
    movdqu 96(%rsp), %xmm12
    movdqu 112(%rsp), %xmm13
    movdqu 128(%rsp), %xmm14
    movdqu 144(%rsp), %xmm15
    addq  $168, %rsp
    popq  %r15
    popq  %r14
    popq  %r13
    popq  %r12
    popq  %rdi
    popq  %rsi
    popq  %rbx
    popq  %rbp
    ret
)");
#endif
