il_ps_2_0
mov r0, vprimindex
end
