il_gs_2_0
mov r0, i2
mov r1, r0
; s5
end
