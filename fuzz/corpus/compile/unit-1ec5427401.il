il_ps_2_0
def c0, 1, 2, 3, 4
mov r0, c0
mov r1, c1
end
