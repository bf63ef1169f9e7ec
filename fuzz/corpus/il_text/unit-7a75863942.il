il_vs_2_0
def c3, 1, 2, 3, 4
mov r0, c3
end
