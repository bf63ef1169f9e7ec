il_ps_2_0
dcl_resource_id(3)_type(2d)_fmtx(float)_fmty(float)_fmtz(float)_fmtw(float)
dcl_resource_id(40)_type(1d)_fmtx(float)_fmty(float)_fmtz(float)_fmtw(float)
end
