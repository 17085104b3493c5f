# The start of a packed .COM file (see dospack.cpp): the file is this code, four words the packer
# fills in, then the packed image. It copies the whole file above the memory the program will use,
# unpacks the image from that copy to 100h, where it was linked, and jumps to its entry there.
# Nothing between the image and the copy is written but the stack, so the program's stacks keep
# whatever was in memory.
#
# First it checks that the block DOS gave the program reaches past the copy (the top of memory is
# the PSP's word at offset 2); when it does not, it says so in one line and ends with exit code 8
# (DOS's own number for too little memory), having written nothing outside the file as loaded.
#
# The packed form (dospack.cpp tells it whole): bytes as they are and distances' low bytes in the
# stream, and between them, each where the unpacking first needs it, a byte of bits read high bit
# first; counts and distances' high parts are interlaced Elias-gamma numbers in those bits. A
# distance's high part of 256 ends it.
    .code16
    .text
    .globl _start
_start:
    cli                         # DOS's stack may lie past a small block: ours, once it is known
    movw %cs, %ax
    negw %ax
    addw 2, %ax                 # paragraphs from the PSP to the top of memory
    cmpw need, %ax
    jb short
    movw copyTo, %sp            # below the copy, above everything unpacking writes
    sti
    cld
    movw %sp, %bx
    movw fileSize, %cx
    movw $0x100, %si
    movw %bx, %di
    rep movsb
    addw $unpack - _start, %bx
    jmp *%bx
short:                          # the stack at the end of the file, within what DOS loaded
    movw fileSize, %sp
    addw $0x100, %sp
    sti
    movb $0x09, %ah
    movw $shortText, %dx
    int $0x21
    movw $0x4C08, %ax
    int $0x21
unpack:                         # from here on in the copy: BX is this label there
    leaw packed - unpack(%bx), %si
    movw $0x100, %di
    movb $0x80, %dl             # no bits left: the first one reads a byte of them
byte:                           # (the first item is a byte, without its bit)
    movsb
item:
    call bit
    jnc byte
    call number                 # 1: the last distance; N >= 2: a new one, (N - 2) * 256 + a byte
    loop distance
    jmp count
copied:                         # after a copy, N is never the last distance: N + 1 as above
    call bit
    jnc byte
    call number
distance:
    decw %cx
    testb %ch, %ch              # a high part of 256: the end of the image
    jnz done
    movb %cl, %ah
    lodsb
    movw %ax, %bp
count:
    call number
    incw %cx
    pushw %si
    movw %di, %si
    subw %bp, %si
    rep movsb
    popw %si
    jmp copied
done:
    pushw $0x100
    ret

bit:                            # the next bit into CF
    addb %dl, %dl
    jnz 1f
    movb (%si), %dl
    incw %si
    adcb %dl, %dl
1:  ret

number:                         # CX: a number of 1 or more; each bit below its top after a 0, then a 1
    movw $1, %cx
1:  call bit
    jc 2f
    call bit
    adcw %cx, %cx
    jmp 1b
2:  ret

# The packer writes the figure in place of "??": the kilobytes of the block the program needs.
shortText: .ascii "***Memoria insuficiente: hacen falta ?? KB\r\n$"

# Filled in by the packer.
need:     .word 0               # paragraphs of the block the program needs: to the copy's end
copyTo:   .word 0               # where the copy goes: past the program's memory
fileSize: .word 0               # bytes of the whole file, rounded up to even (the copy's end within the block)
packed:
