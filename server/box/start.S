# Process entry and the system call stub of the box runtime (32-bit PowerPC).

	.section ".text"

# The kernel leaves argc at 0(r1), then argv, a null word, envp, a null word.
	.globl _start
	.type _start, @function
_start:
	mr	3, 1			# box_start(stack)
	clrrwi	1, 1, 4			# 16-byte aligned stack
	li	0, 0
	stwu	0, -16(1)		# end of the back chain
	bl	box_start
	b	.			# box_start never returns
	.size _start, . - _start

# long box_syscall(long number, long a1, ..., long a6)
	.globl box_syscall
	.type box_syscall, @function
box_syscall:
	mr	0, 3
	mr	3, 4
	mr	4, 5
	mr	5, 6
	mr	6, 7
	mr	7, 8
	mr	8, 9
	sc
	bnslr+				# no summary overflow: r3 is the result
	b	box_syscall_failed	# r3 is the error number
	.size box_syscall, . - box_syscall

	.section .note.GNU-stack, "", @progbits
