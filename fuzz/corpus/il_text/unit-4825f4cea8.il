il_ps_2_0
mov r3.x, r1.y
mov r4, r1
mov oC0, r3
end
