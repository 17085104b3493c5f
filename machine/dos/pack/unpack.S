# The start of a packed .COM file (see dospack.cpp): the file is this code, three words the packer
# fills in, then the packed image. It copies the whole file above the memory the program will use,
# unpacks the image from that copy to 100h, where it was linked, and jumps to its entry there.
# Nothing between the image and the copy is written, so the stacks keep whatever was in memory.
#
# The packed form, read from the start: a flag byte, then eight items, bit 0 of the flags first;
# a 1 bit is a byte as it is, a 0 bit a little-endian word: the distance back to copy from (bits
# 0-11) and the count less 3 (bits 12-15). Then the next flag byte, until the image is whole.
    .code16
    .text
    .globl _start
_start:
    cld
    movw copyTo, %bx
    movw imageEnd, %dx
    movw fileSize, %cx
    movw $0x100, %si
    movw %bx, %di
    rep movsb
    leaw unpack - _start(%bx), %ax
    jmp *%ax
unpack:                         # from here on in the copy: BX is where it starts
    leaw packed - _start(%bx), %si
    movw $0x100, %di
flags:
    lodsb
    movb %al, %bl
    movb $8, %bh
item:
    cmpw %dx, %di
    jae done
    shrb $1, %bl
    jnc match
    movsb
    jmp counted
match:
    lodsw
    movw %ax, %cx
    shrw $12, %cx
    addw $3, %cx
    andw $0x0FFF, %ax
    pushw %si
    movw %di, %si
    subw %ax, %si
    rep movsb
    popw %si
counted:
    decb %bh
    jnz item
    jmp flags
done:
    movw $0x100, %ax
    jmp *%ax

# Filled in by the packer.
copyTo:   .word 0               # where the copy goes: past the program's memory
fileSize: .word 0               # bytes of the whole file
imageEnd: .word 0               # 100h + bytes of the image
packed:
